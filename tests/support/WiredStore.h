#pragma once

#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

#include <QString>

#include <string>

// Reopens `query` on `sql` as the program reopens its queries: false, and the
// table's failure text shown, when it cannot be opened.
inline bool reopen(store::Dataset &query, const QString &sql)
{
    return ReopenQuery(&query, sql, store::filetable::openFailedText);
}

// Reopens `query` on the list (the enabled rows), as the window's refresh does.
inline bool reopenList(store::Dataset &query)
{
    return reopen(query, store::filetable::listQuery);
}

// Opens `query` on `sql` bare: an error of the data layer propagates, and no
// text is shown.
inline void openOn(store::Dataset &query, const QString &sql)
{
    query.close();
    query.clearSql();
    query.addSql(sql);
    query.open();
}

// The path the program's database would have in `directory`: for a store
// that finds none there, or one made there later.
inline QString databaseIn(const QString &directory)
{
    return directory + QLatin1Char('/') + store::filetable::databaseFile;
}

inline QString databaseIn(const std::string &directory)
{
    return databaseIn(QString::fromStdString(directory));
}

// The store wired as the window wires it, over the database at `path`: one
// connection, the scratch query the search and the runs write through, and
// the list query the grid shows. Nothing is opened until asked.
struct WiredStore {
    explicit WiredStore(const QString &path) : connection(path) {}
    WiredStore(const WiredStore &) = delete;
    WiredStore &operator=(const WiredStore &) = delete;

    // The list reopened as the window refreshes it.
    bool refresh() { return reopenList(list); }

    store::Connection connection;
    store::Dataset scratch{QStringLiteral("ADOQueryTemp"), &connection};
    store::Dataset list{QStringLiteral("ADOQuery1"), &connection};
};
