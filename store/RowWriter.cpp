#include "store/RowWriter.h"

#include "store/DataError.h"
#include "store/RowStore.h"

#include <sqlite3.h>

namespace store {

namespace {

// The column affinity the engine gives a declared type: 'I' integer, 'T'
// text, 'B' none (BLOB or no type), 'R' real, 'N' numeric.
char affinityOf(const QByteArray &upperType)
{
    if (upperType.contains("INT"))
        return 'I';
    if (upperType.contains("CHAR") || upperType.contains("CLOB") || upperType.contains("TEXT"))
        return 'T';
    if (upperType.isEmpty() || upperType.contains("BLOB"))
        return 'B';
    if (upperType.contains("REAL") || upperType.contains("FLOA") || upperType.contains("DOUB"))
        return 'R';
    return 'N';
}

// Whether a column of `affinity` stores `value`, bound as RowStore binds it,
// unchanged. Bytes are bound as a BLOB, which no affinity converts. NULL is
// left to the read-back: a NOT NULL column may put its default in its place.
bool keptAsBound(char affinity, const QVariant &value)
{
    switch (RowStore::storageOf(value)) {
    case RowStore::Storage::Null:
        return false;
    case RowStore::Storage::Integer:
        return affinity == 'I' || affinity == 'N' || affinity == 'B';
    case RowStore::Storage::Real:
        return affinity == 'R' || affinity == 'B';
    case RowStore::Storage::Bytes:
        break;
    }
    return true;
}

// A value as the engine gives it back once stored: integers (booleans as 0
// or 1) as qint64, reals as double, everything else as its bytes.
QVariant asStored(const QVariant &value)
{
    switch (RowStore::storageOf(value)) {
    case RowStore::Storage::Null:
        return QVariant();
    case RowStore::Storage::Integer:
        return QVariant(value.toLongLong());
    case RowStore::Storage::Real:
        return QVariant(value.toDouble());
    case RowStore::Storage::Bytes:
        break;
    }
    return QVariant(value.toByteArray());
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

int indexOfColumn(const QStringList &columns, const QString &name)
{
    // The handlers spell the names as the table does; the exact test is the
    // cheap one.
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c] == name)
            return c;
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void RowWriter::setTable(const QString &table, const QString &keyColumn)
{
    clear();
    table_ = table;
    keyColumn_ = keyColumn;
}

void RowWriter::clear()
{
    statements_.clear();
    insertShape_ = {};
}

RowWriter::Prepared &RowWriter::statementFor(sqlite3 *db, char kind, const PendingRow &row)
{
    std::string key(1, kind);
    for (const bool set : row.assigned)
        key += set ? '1' : '0';
    for (Prepared &p : statements_) {
        if (p.key == key) {
            p.statement.reset();
            return p;
        }
    }

    // Composed only when its statement is prepared.
    QStringList names;
    for (int c = 0; c < row.columns.size(); ++c)
        if (row.assigned[std::size_t(c)])
            names.append(quoted(row.columns[c]));
    QString text;
    if (kind == 'U') {
        text = QStringLiteral("UPDATE %1 SET ").arg(quoted(table_));
        for (int i = 0; i < names.size(); ++i)
            text += (i ? QStringLiteral(", ") : QString()) + names[i] + QStringLiteral(" = ?");
        text += QStringLiteral(" WHERE %1 = ?").arg(quoted(keyColumn_));
    } else if (names.isEmpty()) {
        text = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table_));
    } else {
        text = QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(quoted(table_), names.join(QStringLiteral(", ")));
        for (int i = 0; i < names.size(); ++i)
            text += i ? QStringLiteral(", ?") : QStringLiteral("?");
        text += QLatin1Char(')');
    }
    statements_.push_back(Prepared{key, Statement(db, text.toUtf8()), {}});
    return statements_.back();
}

int RowWriter::bindAssigned(Statement &statement, const PendingRow &row) const
{
    int index = 1;
    for (std::size_t c = 0; c < row.assigned.size(); ++c)
        if (row.assigned[c])
            check(statement.database(), RowStore::bindVariant(statement.handle(), index++, row.values[c]));
    return index;
}

int RowWriter::update(sqlite3 *db, const PendingRow &row, const RowStore &cells, std::size_t keyCell)
{
    Statement &statement = statementFor(db, 'U', row).statement;
    const int keyIndex = bindAssigned(statement, row);
    check(db, cells.bind(statement.handle(), keyIndex, keyCell));
    statement.run();
    statement.reset();
    return sqlite3_changes(db);
}

bool RowWriter::insert(sqlite3 *db, const PendingRow &row, RowStore &cells)
{
    // The engine fills what was not assigned (the key, the defaults). The new
    // row is then made of the values bound and the new rowid where the table
    // keeps them as bound, and read back by its rowid otherwise: all that
    // RETURNING would give, without the temporary table RETURNING fills for
    // every row, and mostly without a second statement.
    Prepared &prepared = statementFor(db, 'I', row);
    bindAssigned(prepared.statement, row);
    prepared.statement.run();
    prepared.statement.reset();
    const qint64 rowid = sqlite3_last_insert_rowid(db);

    if (!insertKeepsValues(db, prepared, row))
        return readBack(db, row, rowid, cells);
    for (std::size_t c = 0; c < row.assigned.size(); ++c) {
        cells.appendNull();
        if (int(c) == insertShape_.rowidColumn)
            cells.setValue(cells.size() - 1, QVariant(rowid));
        else if (insertShape_.affinity[c] != 0)
            cells.setValue(cells.size() - 1, asStored(row.values[c]));
    }
    return true;
}

bool RowWriter::readBack(sqlite3 *db, const PendingRow &row, qint64 rowid, RowStore &cells)
{
    const std::string key = "R";
    Prepared *readBack = nullptr;
    for (Prepared &p : statements_)
        if (p.key == key)
            readBack = &p;
    if (readBack) {
        readBack->statement.reset();
    } else {
        const QString text = QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(quoted(table_));
        readBack = &statements_.emplace_back(Prepared{key, Statement(db, text.toUtf8()), {}});
        readBack->columns.assign(std::size_t(row.columns.size()), -1);
        const int n = readBack->statement.columnCount();
        for (int r = 0; r < n; ++r)
            if (const int c = indexOfColumn(row.columns, readBack->statement.columnName(r)); c >= 0)
                readBack->columns[std::size_t(c)] = r;
    }
    Statement &statement = readBack->statement;
    statement.bindInt64(1, rowid);
    if (!statement.step()) {
        statement.reset();
        return false;
    }
    for (const int r : readBack->columns) {
        if (r >= 0)
            cells.appendColumn(statement.handle(), r);
        else
            cells.appendNull();
    }
    statement.reset();
    return true;
}

RowWriter::InsertShape RowWriter::readInsertShape(sqlite3 *db, const QStringList &columns) const
{
    InsertShape shape;
    shape.affinity.assign(std::size_t(columns.size()), 0);
    const QByteArray table = table_.toUtf8();
    // Runs `sql` with the table's name as its parameter.
    const auto query = [&](const char *sql, const auto &onRow) {
        Statement statement(db, sql);
        statement.bindStaticText(1, table);
        while (statement.step())
            onRow(statement);
    };

    int triggers = 0;
    int hidden = 0;
    int keyParts = 0;
    int keyIndexes = 0;
    int integerKey = -1;
    try {
        query("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
              [&](const Statement &st) { triggers += int(st.columnInt64(0)); });
        query("SELECT count(*) FROM sqlite_temp_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
              [&](const Statement &st) { triggers += int(st.columnInt64(0)); });
        // A primary key with an index of its own is not the rowid: a table
        // without rowid, or "INTEGER PRIMARY KEY DESC".
        query("SELECT count(*) FROM pragma_index_list(?1) WHERE origin = 'pk'",
              [&](const Statement &st) { keyIndexes += int(st.columnInt64(0)); });
        query("SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1)", [&](const Statement &st) {
            const QString name = QString::fromUtf8(st.columnBytes(0));
            const QByteArray type = st.columnBytes(1).toUpper();
            const int c = indexOfColumn(columns, name);
            if (st.columnInt64(3) != 0)
                ++hidden;
            if (st.columnInt64(2) != 0) {
                ++keyParts;
                if (type == "INTEGER")
                    integerKey = c;
            }
            if (c >= 0)
                shape.affinity[std::size_t(c)] = affinityOf(type);
        });
    } catch (const DataError &) {
        // A table that cannot be looked at (it went away, say) is read back,
        // and the read-back reports what is wrong.
        return shape;
    }
    if (shape.affinity.empty() || triggers > 0 || hidden > 0)
        return shape;
    if (keyParts == 1 && keyIndexes == 0)
        shape.rowidColumn = integerKey;
    shape.plain = true;
    return shape;
}

bool RowWriter::insertKeepsValues(sqlite3 *db, Prepared &insert, const PendingRow &row)
{
    // A schema changed since the shape was read makes the engine prepare the
    // statement again before it runs; the count of those tells.
    const int preparations = insert.statement.reprepareCount();
    if (insert.shapeSeenAt != preparations) {
        insertShape_ = readInsertShape(db, row.columns);
        insert.shapeSeenAt = preparations;
    }
    if (!insertShape_.plain)
        return false;
    for (std::size_t c = 0; c < insertShape_.affinity.size(); ++c) {
        const char affinity = insertShape_.affinity[c];
        if (int(c) == insertShape_.rowidColumn || affinity == 0)
            continue;
        // A column left out takes its default, which only the table knows.
        if (!row.assigned[c] || !keptAsBound(affinity, row.values[c]))
            return false;
    }
    return true;
}

} // namespace store
