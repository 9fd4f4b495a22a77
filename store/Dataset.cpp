#include "store/Dataset.h"

#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Statement.h"

#include <algorithm>

namespace store {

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

Dataset::~Dataset() = default;

void Dataset::setConnection(Connection *connection)
{
    connection_ = connection;
}

void Dataset::setWriteTable(const QString &table, const QString &keyColumn)
{
    writer_.setTable(table, keyColumn);
    keyColumn_ = active() ? columnIndex(keyColumn) : -1;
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
            for (int c = 0; c < n; ++c)
                cells_.appendColumn(q.handle(), c);
            ++rows;
        }
    } catch (...) {
        cells_.clear();
        throw;
    }

    columns_ = columns;
    keyColumn_ = columnIndex(writer_.keyColumn());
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
    writer_.clear();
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

void Dataset::post()
{
    checkActive();
    if (state_ == State::Browse)
        return;
    if (writer_.table().isEmpty())
        raise(QStringLiteral("Cannot update: the query names no table"));

    connection_->aboutToWrite();
    sqlite3 *db = connection_->handle();
    const PendingRow row{columns_, assigned_, buffer_};

    if (state_ == State::Edit) {
        if (std::find(assigned_.begin(), assigned_.end(), true) != assigned_.end()) {
            if (keyColumn_ < 0)
                raise(QStringLiteral("Cannot update: the result has no %1").arg(writer_.keyColumn()));
            if (writer_.update(db, row, cells_, cellIndex(current_, keyColumn_)) != 1)
                raise(QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read"));
            for (std::size_t c = 0; c < assigned_.size(); ++c)
                if (assigned_[c])
                    cells_.setValue(cellIndex(current_, int(c)), buffer_[c]);
        }
        state_ = State::Browse;
        buffer_.clear();
        assigned_.clear();
        emit rowChanged(current_);
        return;
    }

    if (!writer_.insert(db, row, cells_))
        raise(QStringLiteral("the inserted row cannot be read back"));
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
    return indexOfColumn(columns_, name);
}

QVariant Dataset::valueAt(int row, int column) const
{
    if (row < 0 || row >= rowCount_ || column < 0 || column >= columns_.size())
        return {};
    return cells_.value(cellIndex(row, column));
}

} // namespace store
