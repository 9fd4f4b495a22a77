#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "platform/FileIdentity.h"

struct stat;

namespace platform {

class Directory;

// What tells that an entry is still the very file that was copied or linked:
// the same file (device and inode), not written to since (size and
// modification time) and not otherwise changed (change time: mode, owner,
// links, a write that set the modification time back). Times to the
// nanosecond the file system keeps.
struct FileStamp {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

FileStamp stampFrom(const struct stat &st);

// The stamp of the entry itself (a symbolic link is not followed); nothing
// when it cannot be looked at (missing, a directory on the way not
// searchable).
std::optional<FileStamp> stampOf(const std::string &path);
std::optional<FileStamp> stampOf(const Directory &directory, const std::string &name);

} // namespace platform
