#pragma once

#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace store {

// The cells of a dataset's snapshot, row after row, held compactly: a cell is
// 16 bytes, and the bytes of text and BLOB values sit in large blocks shared
// by all cells. A list of 100,000 names then costs a few megabytes and no
// allocation per row, and nothing already stored moves when the list grows,
// so memory is touched once. Values come out as the engine gave them: qint64,
// double, QByteArray or an invalid QVariant for NULL.
class RowStore {
public:
    RowStore() = default;
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    std::size_t size() const { return count_; }
    void clear();

    // Appends column `column` of the statement's current row.
    void appendColumn(sqlite3_stmt *stmt, int column);

    QVariant value(std::size_t i) const;
    // The bytes of a text or BLOB cell where they lie, with no copy; none
    // for a cell of another kind.
    std::optional<std::string_view> bytes(std::size_t i) const;

private:
    enum class Kind : std::uint8_t { Null, Integer, Real, Bytes };
    struct Cell {
        union {
            std::int64_t integer;
            double real;
            const char *bytes;
        };
        std::uint32_t size;
        Kind kind;
    };
    static constexpr std::size_t kChunkShift = 12; // 4096 cells, 64 KiB
    static constexpr std::size_t kChunkCells = std::size_t(1) << kChunkShift;
    static constexpr std::size_t kBlockBytes = 256 * 1024;

    Cell &at(std::size_t i) { return chunks_[i >> kChunkShift][i & (kChunkCells - 1)]; }
    const Cell &at(std::size_t i) const { return chunks_[i >> kChunkShift][i & (kChunkCells - 1)]; }
    Cell &append();
    const char *keep(const char *data, std::size_t size);

    std::vector<std::unique_ptr<Cell[]>> chunks_;
    std::size_t count_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *free_ = nullptr;
    std::size_t left_ = 0;
};

} // namespace store
