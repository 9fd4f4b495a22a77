#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// One level of a directory's entries as raw byte names, in the order the file
// system returns them: "." and "..", dot files, subdirectories and every other
// kind of entry included, nothing filtered. The directory text is used as given
// (a trailing "/" is harmless). A directory that is missing, not a directory or
// unreadable yields no entry at all, and error() then says why; a read error
// part way ends the entries early, and error() says so too.
class DirectoryEnumeration {
public:
    explicit DirectoryEnumeration(const std::string &directory);
    // The same for `directory` relative to the directory descriptor `at`
    // (AT_FDCWD: the working directory).
    DirectoryEnumeration(int at, const std::string &directory);
    ~DirectoryEnumeration();
    DirectoryEnumeration(const DirectoryEnumeration &) = delete;
    DirectoryEnumeration &operator=(const DirectoryEnumeration &) = delete;

    // The next entry's name, or false when none is left or the enumeration
    // failed. The view stays valid until the next call or destruction.
    bool next(std::string_view &name);

    // The inode number the listing gives for the entry next() returned last
    // (d_ino): on most file systems the file's own, but not for a mount
    // point, nor on every file system; 0 before the first entry.
    std::uint64_t inode() const { return inode_; }

    // Releases the enumeration early; next() then returns false.
    void close();

    // Why the directory could not be opened, or why its entries ended before
    // the last one; empty when neither happened.
    std::error_code error() const { return error_; }

private:
    void *dir_ = nullptr; // DIR*
    std::string directory_;
    std::size_t entries_ = 0;
    std::uint64_t inode_ = 0;
    std::error_code error_;
};

} // namespace platform
