#include "store/Dataset.h"

#include "store/Connection.h"
#include "store/DataError.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace store {

namespace {

QString engineText(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Finalizes a statement when the scope ends, whatever way it ends.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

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

} // namespace

const QString &Field::fieldName() const
{
    return dataset_->columns_[column_];
}

QVariant Field::value() const
{
    const Dataset &d = *dataset_;
    if ((d.state_ == Dataset::State::Edit || d.state_ == Dataset::State::Insert) && d.assigned_[std::size_t(column_)])
        return d.buffer_[std::size_t(column_)];
    if (d.state_ == Dataset::State::Insert || d.rowCount_ == 0 || d.current_ < 0)
        return {};
    return d.cells_.value(d.cellIndex(d.current_, column_));
}

bool Field::isNull() const
{
    return value().isNull();
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return v.isNull() ? QByteArray() : v.toString().toUtf8();
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray().trimmed().toLower();
        return b == "true" || b == "1" || b == "-1";
    }
    return v.toLongLong() != 0;
}

qint64 Field::asInteger() const
{
    return value().toLongLong();
}

void Field::setAsBytes(const QByteArray &bytes)
{
    dataset_->checkEditing();
    dataset_->buffer_[column_] = QVariant(bytes);
    dataset_->assigned_[column_] = true;
}

void Field::setAsBoolean(bool value)
{
    dataset_->checkEditing();
    dataset_->buffer_[column_] = QVariant(value);
    dataset_->assigned_[column_] = true;
}

Dataset::Dataset(const QString &name, Connection *connection, QObject *parent)
    : QObject(parent), name_(name), connection_(connection)
{
    setObjectName(name);
}

Dataset::~Dataset()
{
    finalizeStatements();
}

void Dataset::setConnection(Connection *connection)
{
    connection_ = connection;
}

void Dataset::clearSql()
{
    sql_.clear();
}

void Dataset::addSql(const QString &line)
{
    sql_.append(line);
}

void Dataset::raise(const QString &message) const
{
    throw DataError(QStringLiteral("%1: %2").arg(name_, message));
}

void Dataset::checkActive() const
{
    if (state_ == State::Inactive)
        raise(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Dataset::checkEditing() const
{
    if (state_ != State::Edit && state_ != State::Insert)
        raise(QStringLiteral("Dataset not in edit or insert mode"));
}

void Dataset::open()
{
    if (active())
        return;
    if (!connection_)
        raise(QStringLiteral("Missing Connection or ConnectionString"));
    connection_->ensureOpen();
    sqlite3 *db = connection_->handle();

    const QByteArray text = sql().toUtf8();
    Statement q;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &q.stmt, nullptr) != SQLITE_OK)
        throw DataError(engineText(db));
    if (!q.stmt)
        raise(QStringLiteral("CommandText does not return a result set"));

    // The first step comes before the columns are read: a statement prepared
    // against a schema another process has since changed is prepared again
    // by that step, and only then names the columns it really returns.
    int rc = sqlite3_step(q.stmt);
    QStringList columns;
    const int n = sqlite3_column_count(q.stmt);
    for (int c = 0; c < n; ++c)
        columns.append(QString::fromUtf8(sqlite3_column_name(q.stmt, c)));

    cells_.clear();
    int rows = 0;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(q.stmt)) {
        for (int c = 0; c < n; ++c)
            cells_.appendColumn(q.stmt, c);
        ++rows;
    }
    if (rc != SQLITE_DONE) {
        cells_.clear();
        throw DataError(engineText(db));
    }

    static const QRegularExpression from(QStringLiteral("\\bfrom\\s+\\[?(\\w+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = from.match(sql());
    table_ = m.hasMatch() ? m.captured(1) : QString();
    columns_ = columns;
    keyColumn_ = columnIndex(QStringLiteral("FileIndex"));
    rowCount_ = rows;
    current_ = rows > 0 ? 0 : -1;
    eof_ = rows == 0;
    state_ = State::Browse;
    emit opened();
    emit currentChanged(current_);
}

void Dataset::close()
{
    if (!active())
        return;
    state_ = State::Inactive;
    cells_.clear();
    columns_.clear();
    buffer_.clear();
    assigned_.clear();
    rowCount_ = 0;
    current_ = -1;
    eof_ = true;
    finalizeStatements();
    emit closed();
}

int Dataset::recordCount() const
{
    checkActive();
    return rowCount_;
}

void Dataset::checkBrowseMode()
{
    checkActive();
    if (state_ == State::Edit || state_ == State::Insert)
        post();
}

void Dataset::setCurrent(int row)
{
    if (row == current_)
        return;
    current_ = row;
    if (controlsDisabled_ > 0) {
        cursorMovedQuietly_ = true;
        return;
    }
    emit currentChanged(row);
}

void Dataset::disableControls()
{
    ++controlsDisabled_;
}

void Dataset::enableControls()
{
    if (controlsDisabled_ == 0 || --controlsDisabled_ > 0 || !cursorMovedQuietly_)
        return;
    cursorMovedQuietly_ = false;
    if (active())
        emit currentChanged(current_);
}

void Dataset::first()
{
    checkBrowseMode();
    eof_ = rowCount_ == 0;
    setCurrent(rowCount_ > 0 ? 0 : -1);
}

void Dataset::next()
{
    checkBrowseMode();
    if (current_ + 1 < rowCount_) {
        eof_ = false;
        setCurrent(current_ + 1);
    } else {
        eof_ = true;
    }
}

void Dataset::prior()
{
    checkBrowseMode();
    if (current_ > 0) {
        eof_ = false;
        setCurrent(current_ - 1);
    }
}

void Dataset::last()
{
    checkBrowseMode();
    if (rowCount_ > 0) {
        eof_ = false;
        setCurrent(rowCount_ - 1);
    }
}

void Dataset::moveTo(int row)
{
    checkBrowseMode();
    if (rowCount_ == 0)
        return;
    eof_ = false;
    setCurrent(std::clamp(row, 0, rowCount_ - 1));
}

void Dataset::edit()
{
    checkActive();
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    if (rowCount_ == 0 || current_ < 0)
        raise(QStringLiteral("Cannot edit: the dataset holds no record"));
    const std::size_t n = std::size_t(columns_.size());
    buffer_.assign(n, QVariant());
    assigned_.assign(n, false);
    state_ = State::Edit;
}

void Dataset::insert()
{
    checkBrowseMode();
    buffer_.assign(std::size_t(columns_.size()), QVariant());
    assigned_.assign(std::size_t(columns_.size()), false);
    state_ = State::Insert;
}

void Dataset::cancel()
{
    if (state_ == State::Edit || state_ == State::Insert) {
        state_ = State::Browse;
        buffer_.clear();
        assigned_.clear();
    }
}

Dataset::Prepared *Dataset::cachedStatement(const std::string &key)
{
    for (Prepared &p : statements_) {
        if (p.key == key) {
            sqlite3_reset(p.stmt);
            sqlite3_clear_bindings(p.stmt);
            return &p;
        }
    }
    return nullptr;
}

Dataset::Prepared &Dataset::prepareStatement(const std::string &key, const QString &sqlText)
{
    sqlite3 *db = connection_->handle();
    const QByteArray text = sqlText.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        throw DataError(engineText(db));
    Prepared p{key, stmt, std::vector<int>(std::size_t(columns_.size()), -1)};
    const int n = sqlite3_column_count(stmt);
    for (int r = 0; r < n; ++r)
        if (const int c = columnIndex(QString::fromUtf8(sqlite3_column_name(stmt, r))); c >= 0)
            p.columns[std::size_t(c)] = r;
    statements_.push_back(std::move(p));
    return statements_.back();
}

std::string Dataset::statementKey(char kind) const
{
    std::string key(1, kind);
    for (const bool set : assigned_)
        key += set ? '1' : '0';
    return key;
}

void Dataset::finalizeStatements()
{
    for (const Prepared &p : statements_)
        sqlite3_finalize(p.stmt);
    statements_.clear();
    insertShape_ = {};
}

void Dataset::post()
{
    checkActive();
    if (state_ == State::Browse)
        return;
    if (table_.isEmpty())
        raise(QStringLiteral("Cannot update: the query names no table"));
    const int n = int(columns_.size());
    std::vector<int> bound;
    for (int c = 0; c < n; ++c)
        if (assigned_[std::size_t(c)])
            bound.push_back(c);
    // The SQL text of a write, composed only when its statement is prepared.
    const auto assignedNames = [&] {
        QStringList names;
        for (int c : bound)
            names.append(columns_[c]);
        return names;
    };

    connection_->aboutToWrite();
    sqlite3 *db = connection_->handle();

    if (state_ == State::Edit) {
        if (!bound.empty()) {
            if (keyColumn_ < 0)
                raise(QStringLiteral("Cannot update: the result has no FileIndex"));
            const std::string key = statementKey('U');
            Prepared *prepared = cachedStatement(key);
            if (!prepared) {
                const QStringList names = assignedNames();
                QString text = QStringLiteral("UPDATE \"%1\" SET ").arg(table_);
                for (int i = 0; i < names.size(); ++i)
                    text += (i ? QStringLiteral(", \"") : QStringLiteral("\"")) + names[i] + QStringLiteral("\" = ?");
                text += QStringLiteral(" WHERE \"FileIndex\" = ?");
                prepared = &prepareStatement(key, text);
            }
            sqlite3_stmt *stmt = prepared->stmt;
            int index = 1;
            for (int c : bound)
                RowStore::bindVariant(stmt, index++, buffer_[std::size_t(c)]);
            cells_.bind(stmt, index, cellIndex(current_, keyColumn_));
            const int rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            if (rc != SQLITE_DONE)
                throw DataError(engineText(db));
            if (sqlite3_changes(db) != 1)
                raise(QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read"));
            for (int c : bound)
                cells_.setValue(cellIndex(current_, c), buffer_[std::size_t(c)]);
        }
        state_ = State::Browse;
        buffer_.clear();
        assigned_.clear();
        emit rowChanged(current_);
        return;
    }

    // Insert: the engine fills what was not assigned (the key, the defaults).
    // The new row is then made of the values bound and the new rowid where
    // the table keeps them as bound, and read back by its rowid otherwise:
    // all that RETURNING would give, without the temporary table RETURNING
    // fills for every row, and mostly without a second statement.
    const std::string key = statementKey('I');
    Prepared *prepared = cachedStatement(key);
    if (!prepared) {
        const QStringList names = assignedNames();
        QString text = QStringLiteral("INSERT INTO \"%1\" ").arg(table_);
        if (names.isEmpty()) {
            text += QStringLiteral("DEFAULT VALUES");
        } else {
            text += QStringLiteral("(\"") + names.join(QStringLiteral("\", \"")) + QStringLiteral("\") VALUES (");
            for (int i = 0; i < names.size(); ++i)
                text += i ? QStringLiteral(", ?") : QStringLiteral("?");
            text += QLatin1Char(')');
        }
        prepared = &prepareStatement(key, text);
    }
    sqlite3_stmt *stmt = prepared->stmt;
    int index = 1;
    for (int c : bound)
        RowStore::bindVariant(stmt, index++, buffer_[std::size_t(c)]);
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        throw DataError(engineText(db));
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(db);

    if (insertKeepsValues(*prepared)) {
        for (int c = 0; c < n; ++c) {
            cells_.appendNull();
            if (c == insertShape_.rowidColumn)
                cells_.setValue(cells_.size() - 1, QVariant(qint64(rowid)));
            else if (insertShape_.affinity[std::size_t(c)] != 0)
                cells_.setValue(cells_.size() - 1, asStored(buffer_[std::size_t(c)]));
        }
    } else {
        readBackInsertedRow(rowid);
    }

    ++rowCount_;
    state_ = State::Browse;
    buffer_.clear();
    assigned_.clear();
    eof_ = false;
    emit rowAppended(rowCount_ - 1);
    setCurrent(rowCount_ - 1);
}

void Dataset::readBackInsertedRow(qint64 rowid)
{
    sqlite3 *db = connection_->handle();
    const int n = int(columns_.size());
    const std::string readBackKey = "R";
    Prepared *readBack = cachedStatement(readBackKey);
    if (!readBack)
        readBack = &prepareStatement(readBackKey, QStringLiteral("SELECT * FROM \"%1\" WHERE rowid = ?").arg(table_));
    sqlite3_bind_int64(readBack->stmt, 1, rowid);
    const int rc = sqlite3_step(readBack->stmt);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(readBack->stmt);
        throw DataError(rc == SQLITE_DONE ? QStringLiteral("%1: the inserted row cannot be read back").arg(name_)
                                          : engineText(db));
    }
    for (int c = 0; c < n; ++c) {
        if (const int r = readBack->columns[std::size_t(c)]; r >= 0)
            cells_.appendColumn(readBack->stmt, r);
        else
            cells_.appendNull();
    }
    sqlite3_reset(readBack->stmt);
}

Dataset::InsertShape Dataset::readInsertShape() const
{
    sqlite3 *db = connection_->handle();
    InsertShape shape;
    shape.affinity.assign(std::size_t(columns_.size()), 0);
    const QByteArray table = table_.toUtf8();
    // Runs `sql` with the table's name as its parameter; false if it fails.
    const auto query = [&](const char *sql, const auto &onRow) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_text(stmt, 1, table.constData(), int(table.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            onRow(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    };

    int triggers = 0;
    int hidden = 0;
    int keyParts = 0;
    int keyIndexes = 0;
    int integerKey = -1;
    const bool read =
        query("SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
              [&](sqlite3_stmt *st) { triggers += sqlite3_column_int(st, 0); })
        && query("SELECT count(*) FROM sqlite_temp_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE",
                 [&](sqlite3_stmt *st) { triggers += sqlite3_column_int(st, 0); })
        // A primary key with an index of its own is not the rowid: a table
        // without rowid, or "INTEGER PRIMARY KEY DESC".
        && query("SELECT count(*) FROM pragma_index_list(?1) WHERE origin = 'pk'",
                 [&](sqlite3_stmt *st) { keyIndexes += sqlite3_column_int(st, 0); })
        && query("SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1)", [&](sqlite3_stmt *st) {
               const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
               const QByteArray type = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))).toUpper();
               const int c = columnIndex(name);
               if (sqlite3_column_int(st, 3) != 0)
                   ++hidden;
               if (sqlite3_column_int(st, 2) != 0) {
                   ++keyParts;
                   if (type == "INTEGER")
                       integerKey = c;
               }
               if (c >= 0)
                   shape.affinity[std::size_t(c)] = affinityOf(type);
           });
    // A table that cannot be looked at (it went away, say) is read back, and
    // the read-back reports what is wrong.
    if (!read || shape.affinity.empty() || triggers > 0 || hidden > 0)
        return shape;
    if (keyParts == 1 && keyIndexes == 0)
        shape.rowidColumn = integerKey;
    shape.plain = true;
    return shape;
}

bool Dataset::insertKeepsValues(Prepared &insert)
{
    // A schema changed since the shape was read makes the engine prepare the
    // statement again before it runs; the count of those tells.
    const int preparations = sqlite3_stmt_status(insert.stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (insert.shapeSeenAt != preparations) {
        insertShape_ = readInsertShape();
        insert.shapeSeenAt = preparations;
    }
    if (!insertShape_.plain)
        return false;
    for (std::size_t c = 0; c < insertShape_.affinity.size(); ++c) {
        const char affinity = insertShape_.affinity[c];
        if (int(c) == insertShape_.rowidColumn || affinity == 0)
            continue;
        // A column left out takes its default, which only the table knows.
        if (!assigned_[c] || !keptAsBound(affinity, buffer_[c]))
            return false;
    }
    return true;
}

Field Dataset::fieldByName(const QString &name)
{
    const int c = columnIndex(name);
    if (c < 0)
        raise(QStringLiteral("Field '%1' not found").arg(name));
    return Field(this, c);
}

int Dataset::columnIndex(const QString &name) const
{
    // The handlers spell the names as the table does; the exact test is the
    // cheap one.
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c] == name)
            return c;
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QVariant Dataset::valueAt(int row, int column) const
{
    if (row < 0 || row >= rowCount_ || column < 0 || column >= columns_.size())
        return {};
    return cells_.value(cellIndex(row, column));
}

} // namespace store
