#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

class Directory;

// The kind of an entry as a directory's listing tells it. Unknown where the
// file system's listing does not say (the caller then looks at that entry
// itself), and for a name that is not listed.
enum class ListedKind : std::uint8_t { Unknown, RegularFile, SymbolicLink, Directory, Other, Missing };

// The kinds of every entry of a directory, read in one pass: for a caller
// that would otherwise look at thousands of its entries one by one. The
// names are kept in one block, found through a table of their hashes (open
// addressing: a name is found in a probe or two, where a search of a
// sorted list of 100,000 would take seventeen).
class ListedKinds {
public:
    // Reads `directory`; with `ec` set, and nothing listed, when it cannot.
    ListedKinds(const Directory &directory, std::error_code &ec);
    // Missing when the listing held no such name.
    ListedKind find(std::string_view name) const;

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t offset, length;
        ListedKind kind;
    };
    void index();

    std::string names_;
    std::vector<Entry> entries_;
    // Entry number + 1 at the slot its hash leads to, or the next free one;
    // 0 for a free slot. At most half full.
    std::vector<std::uint32_t> slots_;
};

} // namespace platform
