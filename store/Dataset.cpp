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

QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_NULL:
        return QVariant();
    default: {
        // Text and BLOB alike are kept as bytes: a name is stored exactly as
        // the file system gave it, whatever its character set.
        const void *data = sqlite3_column_blob(stmt, column);
        const int size = sqlite3_column_bytes(stmt, column);
        return QVariant(QByteArray(static_cast<const char *>(data), size));
    }
    }
}

int bindValue(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    default: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    }
}

} // namespace

const QString &Field::fieldName() const
{
    return dataset_->columns_[column_];
}

QVariant Field::value() const
{
    const Dataset &d = *dataset_;
    if (d.state_ == Dataset::State::Edit || d.state_ == Dataset::State::Insert)
        return d.buffer_[column_];
    if (d.rowCount_ == 0 || d.current_ < 0)
        return {};
    return d.cell(d.current_, column_);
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

    std::vector<QVariant> cells;
    int rows = 0;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(q.stmt)) {
        for (int c = 0; c < n; ++c)
            cells.push_back(columnValue(q.stmt, c));
        ++rows;
    }
    if (rc != SQLITE_DONE)
        throw DataError(engineText(db));

    static const QRegularExpression from(QStringLiteral("\\bfrom\\s+\\[?(\\w+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = from.match(sql());
    table_ = m.hasMatch() ? m.captured(1) : QString();
    columns_ = columns;
    keyColumn_ = columnIndex(QStringLiteral("FileIndex"));
    cells_ = std::move(cells);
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
    cells_.shrink_to_fit();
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
    emit currentChanged(row);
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
    buffer_.assign(cells_.begin() + std::ptrdiff_t(std::size_t(current_) * n),
                   cells_.begin() + std::ptrdiff_t(std::size_t(current_ + 1) * n));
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

sqlite3_stmt *Dataset::statement(const QString &sqlText)
{
    auto it = statements_.find(sqlText);
    if (it != statements_.end()) {
        sqlite3_reset(it.value());
        sqlite3_clear_bindings(it.value());
        return it.value();
    }
    sqlite3 *db = connection_->handle();
    const QByteArray text = sqlText.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        throw DataError(engineText(db));
    statements_.insert(sqlText, stmt);
    return stmt;
}

void Dataset::finalizeStatements()
{
    for (sqlite3_stmt *stmt : std::as_const(statements_))
        sqlite3_finalize(stmt);
    statements_.clear();
}

void Dataset::post()
{
    checkActive();
    if (state_ == State::Browse)
        return;
    if (table_.isEmpty())
        raise(QStringLiteral("Cannot update: the query names no table"));
    const int n = int(columns_.size());
    QStringList names;
    std::vector<int> bound;
    for (int c = 0; c < n; ++c) {
        if (assigned_[std::size_t(c)]) {
            names.append(columns_[c]);
            bound.push_back(c);
        }
    }

    connection_->aboutToWrite();
    sqlite3 *db = connection_->handle();

    if (state_ == State::Edit) {
        if (!bound.empty()) {
            if (keyColumn_ < 0)
                raise(QStringLiteral("Cannot update: the result has no FileIndex"));
            QString text = QStringLiteral("UPDATE \"%1\" SET ").arg(table_);
            for (int i = 0; i < names.size(); ++i)
                text += (i ? QStringLiteral(", \"") : QStringLiteral("\"")) + names[i] + QStringLiteral("\" = ?");
            text += QStringLiteral(" WHERE \"FileIndex\" = ?");
            sqlite3_stmt *stmt = statement(text);
            int index = 1;
            for (int c : bound)
                bindValue(stmt, index++, buffer_[std::size_t(c)]);
            bindValue(stmt, index, cell(current_, keyColumn_));
            const int rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            if (rc != SQLITE_DONE)
                throw DataError(engineText(db));
            if (sqlite3_changes(db) != 1)
                raise(QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read"));
            for (int c : bound)
                cell(current_, c) = buffer_[std::size_t(c)];
        }
        state_ = State::Browse;
        buffer_.clear();
        assigned_.clear();
        emit rowChanged(current_);
        return;
    }

    // Insert: the engine fills what was not assigned (the key, the defaults),
    // and RETURNING hands the whole row back in one step.
    QString text = QStringLiteral("INSERT INTO \"%1\" ").arg(table_);
    if (names.isEmpty()) {
        text += QStringLiteral("DEFAULT VALUES");
    } else {
        text += QStringLiteral("(\"") + names.join(QStringLiteral("\", \"")) + QStringLiteral("\") VALUES (");
        for (int i = 0; i < names.size(); ++i)
            text += i ? QStringLiteral(", ?") : QStringLiteral("?");
        text += QLatin1Char(')');
    }
    text += QStringLiteral(" RETURNING *");
    sqlite3_stmt *stmt = statement(text);
    int index = 1;
    for (int c : bound)
        bindValue(stmt, index++, buffer_[std::size_t(c)]);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(stmt);
        throw DataError(engineText(db));
    }
    std::vector<QVariant> row(static_cast<std::size_t>(n));
    const int returned = sqlite3_column_count(stmt);
    for (int r = 0; r < returned; ++r) {
        const int c = columnIndex(QString::fromUtf8(sqlite3_column_name(stmt, r)));
        if (c >= 0)
            row[std::size_t(c)] = columnValue(stmt, r);
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        throw DataError(engineText(db));

    cells_.insert(cells_.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    ++rowCount_;
    state_ = State::Browse;
    buffer_.clear();
    assigned_.clear();
    eof_ = false;
    emit rowAppended(rowCount_ - 1);
    setCurrent(rowCount_ - 1);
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
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QVariant Dataset::valueAt(int row, int column) const
{
    if (row < 0 || row >= rowCount_ || column < 0 || column >= columns_.size())
        return {};
    return cell(row, column);
}

} // namespace store
