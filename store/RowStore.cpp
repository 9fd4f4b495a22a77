#include "store/RowStore.h"

#include <QByteArray>

#include <sqlite3.h>

#include <cstring>

namespace store {

namespace {

// Where an empty, non-null value points: never NULL, so that it reads back as
// an empty value, not as NULL.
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

std::optional<std::string_view> RowStore::bytes(std::size_t i) const
{
    const Cell &cell = at(i);
    if (cell.kind != Kind::Bytes)
        return std::nullopt;
    return cell.bytes ? std::string_view(cell.bytes, cell.size) : std::string_view();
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
    case Kind::Bytes:
        return QVariant(cell.bytes ? QByteArray(cell.bytes, qsizetype(cell.size)) : QByteArray());
    }
    return QVariant();
}

} // namespace store
