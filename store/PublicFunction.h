#pragma once

#include <QString>

namespace store { class Dataset; }

// Closes the query, gives it `sql` as its only line and opens it. Any error on
// the way is caught: `failureText` is shown and false returned, with the query
// left closed. Callers go on whatever it returns.
bool ReopenQuery(store::Dataset *query, const QString &sql, const QString &failureText);
