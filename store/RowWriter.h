#pragma once

#include "store/Statement.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace store {

class RowStore;

// The index of the column named `name` in `columns`, -1 when there is none:
// the exact spelling first, then any letter case, as the engine matches names.
int indexOfColumn(const QStringList &columns, const QString &name);

// The row a post writes: the result's columns, which of them were assigned
// and the values assigned (entries of columns not assigned are ignored).
struct PendingRow {
    const QStringList &columns;
    const std::vector<bool> &assigned;
    const std::vector<QVariant> &values;
};

// Writes a dataset's posted rows to the table it was told to write. The
// UPDATE or INSERT for a set of assigned columns is composed and prepared
// once and kept until clear(), so that a post only binds and steps. After an
// insert, it decides from the table's schema whether the new row holds just
// what was bound, or must be read back to learn what the table made of it.
class RowWriter {
public:
    // The table and its key column, by which an edited row is found.
    void setTable(const QString &table, const QString &keyColumn);
    const QString &table() const { return table_; }
    const QString &keyColumn() const { return keyColumn_; }

    // Drops the kept statements: the dataset closed, or its table changed.
    void clear();

    // Writes the assigned values to the table row whose key is cell `keyCell`
    // of `cells`; returns how many table rows changed.
    int update(sqlite3 *db, const PendingRow &row, const RowStore &cells, std::size_t keyCell);
    // Inserts the row and appends it, as the table stored it, to `cells`.
    // False when the new row was gone by the time it was read back.
    bool insert(sqlite3 *db, const PendingRow &row, RowStore &cells);

private:
    struct Prepared {
        // The kind of statement and which columns it binds ("U0101"): a post
        // finds its statement without composing the SQL text again.
        std::string key;
        Statement statement;
        std::vector<int> columns; // for the read-back: our column -> the result's, or -1
        // For an insert: the statement's count of preparations when the
        // table's shape was last looked at (see InsertShape).
        int shapeSeenAt = -1;
    };
    // What an inserted row holds, as far as the table's schema tells it
    // without reading the row back: true in `plain` when the table has no
    // trigger and no generated or hidden column, so that each stored value is
    // the one bound or, for the rowid's own column, the new rowid.
    struct InsertShape {
        bool plain = false;
        int rowidColumn = -1;       // our column that is the rowid, or -1
        std::vector<char> affinity; // per our column; 0 for one not in the table
    };

    // The statement of `kind` for the row's assigned columns, ready to bind.
    Prepared &statementFor(sqlite3 *db, char kind, const PendingRow &row);
    // Binds the assigned values in column order; returns the next parameter.
    int bindAssigned(Statement &statement, const PendingRow &row) const;
    InsertShape readInsertShape(sqlite3 *db, const QStringList &columns) const;
    // Whether the row just inserted by `insert` holds exactly the assigned
    // values, so that it need not be read back.
    bool insertKeepsValues(sqlite3 *db, Prepared &insert, const PendingRow &row);
    bool readBack(sqlite3 *db, const PendingRow &row, qint64 rowid, RowStore &cells);

    QString table_;
    QString keyColumn_;
    // A deque: a statement stays where it is while others are added.
    std::deque<Prepared> statements_;
    InsertShape insertShape_;
};

} // namespace store
