#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

class Directory;

// What one pass over a directory's listing tells of the names a caller is
// about to look up in it one by one: which of them are surely no entry, so
// that their lookup can be skipped. A name never looked up is not in the
// kernel's cache, and each miss walks the directory's index; the listing is
// read in one sweep.
//
// Only the hashes of the names are kept, with the inode numbers the listing
// gives (sixteen bytes an entry, in an open table), so a name whose hash is
// there is merely perhaps an entry and is to be looked up. Nothing is known for sure where the file system
// may find an entry under a spelling the listing does not show (letter case
// ignored: FAT, exFAT, shares, a case-folding directory of ext4, f2fs or
// tmpfs), where the listing could not be read to its end, or where the name
// is longer than the file system allows (its lookup fails, and that failure
// is what the caller must see).
class ListedNames {
public:
    // Reads the listing of `directory`, where its file system is known to
    // compare names byte for byte; otherwise keeps nothing and knows nothing.
    // `expected`: about how many entries the caller thinks it holds (its own
    // list of them), so that the table is made once at its size rather than
    // grown through every power of two.
    explicit ListedNames(const Directory &directory, std::size_t expected = 0);

    // Whether `name` (one component, no "/") is surely not an entry of the
    // directory as it was listed.
    bool surelyAbsent(std::string_view name) const;
    // The inode number the listing gave for `name`, 0 where none is known.
    // Only the name's hash is compared: another name may have given it. A
    // caller that acts on it checks the file's own number first.
    std::uint64_t inodeOf(std::string_view name) const;
    // Whether the listing was read and is trusted at all.
    bool known() const { return known_; }

private:
    // A name's hash (0: the slot is empty) beside the inode number the
    // listing gave it: a probe touches one line of memory, not two.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t inode = 0;
    };

    static std::uint64_t hashOf(std::string_view name);
    static std::size_t slotOf(std::uint64_t hash);
    void insert(std::uint64_t hash, std::uint64_t inode);
    // The slot holding `hash`, or the empty one where it would go.
    std::size_t find(std::uint64_t hash) const;

    bool known_ = false;
    std::size_t nameMax_ = 0;
    std::vector<Slot> slots_; // a size that is a power of two
    std::size_t used_ = 0;
};

// Whether names in `directory` are told apart byte for byte: a file system
// known to do so everywhere (ext2/3/4, btrfs, xfs, tmpfs, f2fs) and a
// directory without the case-folding flag, which ext4, f2fs and tmpfs allow
// per directory. False wherever it is not known.
bool namesExact(const Directory &directory);

} // namespace platform
