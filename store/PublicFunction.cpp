#include "store/PublicFunction.h"

#include "store/Dataset.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace store {

namespace {

FailureNotice &installedNotice()
{
    static FailureNotice notice;
    return notice;
}

void showFailure(const QString &text)
{
    if (const FailureNotice &notice = installedNotice())
        notice(text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

FailureNotice setFailureNotice(FailureNotice notice)
{
    return std::exchange(installedNotice(), std::move(notice));
}

} // namespace store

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
        store::showFailure(failureText);
        return false;
    }
}
