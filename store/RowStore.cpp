#include "store/RowStore.h"

#include <QByteArray>

#include <sqlite3.h>

#include <cstring>

namespace store {

namespace {

// Where an empty, non-null value points: never NULL, so that it binds as an
// empty value, not as SQL NULL.
const char kEmpty[1] = {0};

} // namespace

void RowStore::clear()
{
    chunks_.clear();
    chunks_.shrink_to_fit();
    count_ = 0;
    blocks_.clear();
    blocks_.shrink_to_fit();
    free_ = nullptr;
    left_ = 0;
    others_.clear();
    others_.shrink_to_fit();
}

RowStore::Cell &RowStore::append()
{
    if ((count_ & (kChunkCells - 1)) == 0 && (count_ >> kChunkShift) == chunks_.size())
        chunks_.push_back(std::make_unique_for_overwrite<Cell[]>(kChunkCells));
    return at(count_++);
}

const char *RowStore::keep(const char *data, std::size_t size)
{
    // The engine gives no pointer for an empty BLOB; it is still a value.
    if (size == 0)
        return kEmpty;
    if (!data)
        return nullptr;
    if (size > kBlockBytes / 4) {
        // A large value gets a block of its own, so blocks stay well filled.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        std::memcpy(blocks_.back().get(), data, size);
        return blocks_.back().get();
    }
    if (size > left_) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        free_ = blocks_.back().get();
        left_ = kBlockBytes;
    }
    char *kept = free_;
    std::memcpy(kept, data, size);
    free_ += size;
    left_ -= size;
    return kept;
}

void RowStore::appendNull()
{
    Cell &cell = append();
    cell.integer = 0;
    cell.size = 0;
    cell.kind = Kind::Null;
}

void RowStore::appendColumn(sqlite3_stmt *stmt, int column)
{
    Cell &cell = append();
    cell.size = 0;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        cell.kind = Kind::Integer;
        cell.integer = sqlite3_column_int64(stmt, column);
        return;
    case SQLITE_FLOAT:
        cell.kind = Kind::Real;
        cell.real = sqlite3_column_double(stmt, column);
        return;
    case SQLITE_NULL:
        cell.kind = Kind::Null;
        cell.integer = 0;
        return;
    default: {
        // Text and BLOB alike are kept as bytes: a name is stored exactly as
        // the file system gave it, whatever its character set.
        const void *data = sqlite3_column_blob(stmt, column);
        const int size = sqlite3_column_bytes(stmt, column);
        cell.kind = Kind::Bytes;
        cell.bytes = keep(static_cast<const char *>(data), std::size_t(size));
        cell.size = std::uint32_t(size);
        return;
    }
    }
}

QVariant RowStore::value(std::size_t i) const
{
    const Cell &cell = at(i);
    switch (cell.kind) {
    case Kind::Null:
        return QVariant();
    case Kind::Integer:
        return QVariant(qint64(cell.integer));
    case Kind::Real:
        return QVariant(cell.real);
    case Kind::Boolean:
        return QVariant(cell.integer != 0);
    case Kind::Bytes:
        return QVariant(cell.bytes ? QByteArray(cell.bytes, qsizetype(cell.size)) : QByteArray());
    case Kind::Other:
        return others_[cell.other];
    }
    return QVariant();
}

RowStore::Cell RowStore::fromVariant(const QVariant &value)
{
    Cell cell;
    cell.size = 0;
    cell.integer = 0;
    if (!value.isValid()) {
        cell.kind = Kind::Null;
        return cell;
    }
    switch (value.typeId()) {
    case QMetaType::LongLong:
        cell.kind = Kind::Integer;
        cell.integer = value.toLongLong();
        return cell;
    case QMetaType::Double:
        cell.kind = Kind::Real;
        cell.real = value.toDouble();
        return cell;
    case QMetaType::Bool:
        cell.kind = Kind::Boolean;
        cell.integer = value.toBool() ? 1 : 0;
        return cell;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        cell.kind = Kind::Bytes;
        cell.bytes = bytes.isNull() ? nullptr : keep(bytes.constData(), std::size_t(bytes.size()));
        cell.size = std::uint32_t(bytes.size());
        return cell;
    }
    default:
        cell.kind = Kind::Other;
        cell.other = others_.size();
        others_.push_back(value);
        return cell;
    }
}

void RowStore::setValue(std::size_t i, const QVariant &value)
{
    // A replaced value's bytes stay in their block until the store is
    // cleared: a snapshot lives until its dataset is reopened.
    at(i) = fromVariant(value);
}

int RowStore::bind(sqlite3_stmt *stmt, int index, std::size_t i) const
{
    const Cell &cell = at(i);
    switch (cell.kind) {
    case Kind::Null:
        return sqlite3_bind_null(stmt, index);
    case Kind::Integer:
        return sqlite3_bind_int64(stmt, index, cell.integer);
    case Kind::Real:
        return sqlite3_bind_double(stmt, index, cell.real);
    case Kind::Boolean:
        return sqlite3_bind_int(stmt, index, int(cell.integer));
    case Kind::Bytes:
        return sqlite3_bind_blob(stmt, index, cell.bytes ? cell.bytes : kEmpty, int(cell.size), SQLITE_TRANSIENT);
    case Kind::Other:
        return bindVariant(stmt, index, others_[cell.other]);
    }
    return sqlite3_bind_null(stmt, index);
}

RowStore::Storage RowStore::storageOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return Storage::Null;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Storage::Integer;
    case QMetaType::Double:
        return Storage::Real;
    default:
        return Storage::Bytes;
    }
}

int RowStore::bindVariant(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    switch (storageOf(value)) {
    case Storage::Null:
        return sqlite3_bind_null(stmt, index);
    case Storage::Integer:
        return sqlite3_bind_int64(stmt, index, value.toLongLong()); // true and false convert to 1 and 0
    case Storage::Real:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case Storage::Bytes:
        break;
    }
    const QByteArray bytes = value.toByteArray();
    return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

} // namespace store
