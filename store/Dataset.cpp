/*
 * Runs a dataset's SQL once on open and copies every cell into a RowStore, then moves a cursor
 * over that snapshot without touching the database again. Field reads the cursor's current row
 * through the dataset. Every method but open, close and the lookups needs an open result and
 * raises the dataset's closed-dataset error otherwise. Cursor moves emit currentChanged only when
 * the row really changes.
 */
#include "store/Dataset.h"

#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Statement.h"

#include <algorithm>

namespace store {

QVariant Field::value() const
{
    // recNo() is -1 without a current row, and valueAt's bounds check then yields an invalid
    // QVariant.
    return dataset_->valueAt(dataset_->recNo(), column_);
}

Dataset::Dataset(const QString &name, Connection *connection, QObject *parent)
    : QObject(parent), name_(name), connection_(connection)
{
    setObjectName(name);
}

Dataset::~Dataset() = default;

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
    if (!active_)
        raise(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Dataset::open()
{
    if (active())
        return;
    if (!connection_)
        raise(QStringLiteral("Missing Connection or ConnectionString"));
    connection_->ensureOpen();

    Statement q(connection_->handle(), sql().toUtf8());
    if (!q)
        raise(QStringLiteral("CommandText does not return a result set"));

    QStringList columns;
    int rows = 0;
    cells_.clear();
    try {
        // The first step comes before the columns are read: a statement
        // prepared against a schema another process has since changed is
        // prepared again by that step, and only then names the columns it
        // really returns.
        bool row = q.step();
        const int n = q.columnCount();
        for (int c = 0; c < n; ++c)
            columns.append(q.columnName(c));
        for (; row; row = q.step()) {
            // Cells go in row by row, column by column, which is the order cellIndex assumes: with
            // 3 columns, row 2 column 1 is cell 7.
            for (int c = 0; c < n; ++c)
                cells_.appendColumn(q.handle(), c);
            ++rows;
        }
    } catch (...) {
        // A failure mid-read drops the partial snapshot; nothing else has changed yet, so the
        // dataset stays closed.
        cells_.clear();
        throw;
    }

    // Set only after every row is read, so the dataset never looks open over a partial result.
    columns_ = columns;
    rowCount_ = rows;
    // eof starts true only for an empty result.
    current_ = rows > 0 ? 0 : -1;
    eof_ = rows == 0;
    active_ = true;
    emit opened();
    emit currentChanged(current_);
}

void Dataset::close()
{
    if (!active())
        return;
    active_ = false;
    cells_.clear();
    columns_.clear();
    rowCount_ = 0;
    current_ = -1;
    eof_ = true;
    emit closed();
}

int Dataset::recordCount() const
{
    checkActive();
    return rowCount_;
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
    checkActive();
    // On an empty result the cursor goes to -1 and eof is set.
    eof_ = rowCount_ == 0;
    setCurrent(rowCount_ > 0 ? 0 : -1);
}

void Dataset::next()
{
    checkActive();
    // At the last row the cursor stays put and only eof is set: with 3 rows and the cursor at 2,
    // next() leaves it at 2 with eof true.
    if (current_ + 1 < rowCount_) {
        eof_ = false;
        setCurrent(current_ + 1);
    } else {
        eof_ = true;
    }
}

void Dataset::prior()
{
    checkActive();
    // At the first row nothing changes, not even eof.
    if (current_ > 0) {
        eof_ = false;
        setCurrent(current_ - 1);
    }
}

void Dataset::last()
{
    checkActive();
    if (rowCount_ > 0) {
        eof_ = false;
        setCurrent(rowCount_ - 1);
    }
}

void Dataset::moveTo(int row)
{
    checkActive();
    if (rowCount_ == 0)
        return;
    eof_ = false;
    // Out-of-range rows are pulled to the ends: row 10 of 4 rows becomes 3, row -5 becomes 0.
    setCurrent(std::clamp(row, 0, rowCount_ - 1));
}

Field Dataset::fieldByName(const QString &name) const
{
    // No active check here: a closed dataset has no columns, so it raises "not found" instead.
    const int c = columnIndex(name);
    if (c < 0)
        raise(QStringLiteral("Field '%1' not found").arg(name));
    return Field(this, c);
}

int Dataset::columnIndex(const QString &name) const
{
    // The callers spell the names as the table does; the exact test is the
    // cheap one. Then any letter case, as the engine matches names.
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c] == name)
            return c;
    // Only reached when no column matches exactly; the first match ignoring case wins.
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

std::optional<std::string_view> Dataset::bytesAt(int row, int column) const
{
    // rowCount_ is 0 while closed, so a closed dataset returns none here.
    if (!holds(row, column))
        return std::nullopt;
    return cells_.bytes(cellIndex(row, column));
}

QVariant Dataset::valueAt(int row, int column) const
{
    if (!holds(row, column))
        return {};
    return cells_.value(cellIndex(row, column));
}

} // namespace store
