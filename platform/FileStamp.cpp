/*
 * Fills a FileStamp from a stat result: device and inode, size, and modification and change times
 * with their nanoseconds. The two lookups take the entry itself, not a link's target, by path with
 * lstat or against a directory descriptor with fstatat. Each gives nothing when the look fails.
 */
#include "platform/FileStamp.h"

#include "platform/Directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileStamp stampFrom(const struct stat &st)
{
    FileStamp s;
    s.identity = identityOf(st);
    s.size = st.st_size;
    s.modifiedSeconds = st.st_mtim.tv_sec;
    s.modifiedNanoseconds = st.st_mtim.tv_nsec;
    s.changedSeconds = st.st_ctim.tv_sec;
    s.changedNanoseconds = st.st_ctim.tv_nsec;
    return s;
}

std::optional<FileStamp> stampOf(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampFrom(st);
}

std::optional<FileStamp> stampOf(const Directory &directory, const std::string &name)
{
    struct stat st;
    if (::fstatat(directory.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return stampFrom(st);
}

} // namespace platform
