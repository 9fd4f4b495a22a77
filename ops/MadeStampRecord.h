#pragma once

#include "platform/FileStamp.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ops {

// What the delete of an old file is checked against: the old name as it was
// right after its link (or as it was copied), and the new name right after
// it was made.
struct MadeStamps {
    platform::FileStamp old, made;
};

// The made stamps of a run's files by entry, kept by the ways whose finish
// deletes the old names (a link or a copy, then the delete). A file that
// was renamed, or whose old file stays, has none.
//
// Packed: 32 bytes a row for the old names once the first is recorded, and
// as much again for the new names only once one differs from its old
// name's (copies rather than links, a file system that numbers each name
// apart). A million rows hold 32 MB, 64 MB for copies.
class MadeStampRecord {
public:
    explicit MadeStampRecord(std::size_t rows) : rows_(rows) {}

    void record(std::size_t i, const MadeStamps &stamps);
    // None when nothing was recorded: such an old file stays.
    std::optional<MadeStamps> at(std::size_t i) const;

private:
    // A stamp without its device (the directory's, as a rule) and with its
    // times in nanoseconds; a size of kNone marks a row with no stamp.
    struct PackedStamp {
        std::uint64_t inode;
        std::int64_t size;
        std::int64_t modified;
        std::int64_t changed;
    };
    static constexpr std::int64_t kNone = -1;

    // One stamp per row, packed; sized at the first put.
    class StampStore {
    public:
        void put(std::size_t i, std::size_t rows, const platform::FileStamp &stamp);
        bool has(std::size_t i) const;
        platform::FileStamp get(std::size_t i) const;
        bool empty() const { return packed_.empty() && unpacked_.empty(); }

    private:
        std::vector<PackedStamp> packed_;
        std::uint64_t device_ = 0;
        std::unordered_map<std::size_t, platform::FileStamp> unpacked_; // another device, or times past 2262
    };

    std::size_t rows_;
    StampStore old_, made_;
};

} // namespace ops
