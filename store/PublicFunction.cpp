#include "store/PublicFunction.h"

#include "store/Dataset.h"
#include "store/Messages.h"

#include <exception>

bool ReopenQuery(store::Dataset *query, const QString &sql, const QString &failureText)
{
    try {
        query->close();
        query->clearSql();
        query->addSql(sql);
        query->open();
        return true;
    } catch (...) {
        // Whatever went wrong, the caller only learns that the query is not
        // open; the user sees the fixed text, never the error's own.
        store::messages().showMessage(failureText);
        return false;
    }
}
