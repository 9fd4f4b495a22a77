#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "platform/FileIdentity.h"
#include "platform/FileStamp.h"

namespace platform {

class Directory;

// What stands at a name, for a caller that must know before it makes that
// name what it would meet there.
struct EntryInfo {
    enum class Kind { RegularFile, SymbolicLink, Directory, Other };
    Kind kind = Kind::Other;
    // Of the entry itself: a symbolic link is not followed.
    FileStamp stamp;
    // A regular file without its owner's write bit, which neither a copy
    // replaces nor a delete removes.
    bool readOnly = false;
    // How many names (hard links) the file has.
    std::uint64_t links = 0;
    // The file the name leads to (a symbolic link followed); none when it
    // leads nowhere.
    std::optional<FileIdentity> reached;
};

// The entry `name`, resolved against `directory` (the name may hold "/").
// Nothing, with `ec` set, when there is none (ENOENT) or it cannot be looked
// at (ENAMETOOLONG, EACCES, ...).
std::optional<EntryInfo> entryInfo(const Directory &directory, const std::string &name, std::error_code &ec);

// Whether the entry `copy` is a regular file (not a symbolic link) holding,
// byte for byte, what `original` holds as a copy reads it (a symbolic link
// followed, a regular file required). Both are read up to the first
// difference; neither open blocks on a FIFO. Fails with the error of an open
// or a read; anything that is not a regular file is simply not identical.
std::error_code isIdenticalCopy(const Directory &directory, const std::string &original, const std::string &copy,
                                bool &identical);

} // namespace platform
