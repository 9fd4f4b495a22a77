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

// Removes the entry only while it still has `stamp`: a file written to,
// replaced or changed since it was stamped stays. Fails with
//   ENOENT (2)                 nothing there any more,
//   FileError::ChangedSince    (1006) the entry is not the stamped file as it was then,
//   FileError::ReadOnlyFile    (5) it is (still) read-only, which the delete refuses,
//   or the error of the look or the unlink (EACCES 5, EBUSY 170, EROFS 5, ...).
// The fault seam's beforeDelete is asked first, with the path.
std::error_code deleteIfSame(const std::string &path, const FileStamp &stamp);
std::error_code deleteIfSame(const Directory &directory, const std::string &name, const FileStamp &stamp);

} // namespace platform
