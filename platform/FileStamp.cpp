#include "platform/FileStamp.h"

#include "platform/Directory.h"
#include "platform/FaultHook.h"
#include "platform/FileOps.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::error_code removeIfSame(int at, const std::string &name, const std::string &path, const FileStamp &stamp)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeDelete(path))
            return ec;
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno, std::generic_category()};
    if (stampFrom(st) != stamp)
        return FileError::ChangedSince;
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        return FileError::ReadOnlyFile;
    if (::unlinkat(at, name.c_str(), 0) != 0)
        return {errno, std::generic_category()};
    return {};
}

} // namespace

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

std::error_code deleteIfSame(const std::string &path, const FileStamp &stamp)
{
    return removeIfSame(AT_FDCWD, path, path, stamp);
}

std::error_code deleteIfSame(const Directory &directory, const std::string &name, const FileStamp &stamp)
{
    return removeIfSame(directory.fd(), name, faultHook() ? directory.pathOf(name) : name, stamp);
}

} // namespace platform
