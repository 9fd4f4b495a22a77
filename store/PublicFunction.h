#pragma once

#include <QString>

#include <functional>

namespace store {
class Dataset;
}

// Closes the query, gives it `sql` as its only line and opens it. Any error on
// the way is caught: `failureText` is shown and false returned, with the query
// left closed. Callers go on whatever it returns.
bool ReopenQuery(store::Dataset *query, const QString &sql, const QString &failureText);

namespace store {

// Shows ReopenQuery's failure text to the user, and returns only once it has
// been shown. The store knows nothing of windows: the program connects its
// message box here at start-up. Without one, the text goes to stderr.
using FailureNotice = std::function<void(const QString &)>;
// Installs `notice` (empty: back to stderr) and returns the previous one.
FailureNotice setFailureNotice(FailureNotice notice);

} // namespace store
