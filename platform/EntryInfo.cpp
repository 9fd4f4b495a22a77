/*
 * Describes the entry at a name, with symbolic links not followed, and compares two files byte for
 * byte. isIdenticalCopy first checks kinds and sizes by name, so that it never opens a device. It
 * then checks them again on the opened descriptors, because either name may have been replaced
 * between the look and the open. Only then does it read both files through sameBytes.
 */
#include "platform/EntryInfo.h"

#include "platform/Directory.h"
#include "platform/Posix.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::Fd;
using posix::lastError;
using posix::sameBytes;

std::optional<EntryInfo> entryInfo(const Directory &directory, const std::string &name, std::error_code &ec)
{
    struct stat st;
    posix::Look look;
    // look.sealed is what decides readOnly below.
    if (posix::lookAt(directory.fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, st, &look) != 0) {
        ec = lastError();
        return std::nullopt;
    }
    ec.clear();
    EntryInfo info;
    info.stamp = stampFrom(st);
    info.kind = S_ISREG(st.st_mode)   ? EntryInfo::Kind::RegularFile
                : S_ISLNK(st.st_mode) ? EntryInfo::Kind::SymbolicLink
                : S_ISDIR(st.st_mode) ? EntryInfo::Kind::Directory
                                      : EntryInfo::Kind::Other;
    info.readOnly = posix::isReadOnlyFile(st, look.sealed);
    info.links = std::uint64_t(st.st_nlink);
    // A symbolic link that leads nowhere fails the followed fstatat, so `reached` stays empty
    // without setting `ec`.
    if (!S_ISLNK(st.st_mode))
        info.reached = identityOf(st);
    else if (struct stat reached; ::fstatat(directory.fd(), name.c_str(), &reached, 0) == 0)
        info.reached = identityOf(reached);
    return info;
}

std::error_code isIdenticalCopy(const Directory &directory, const std::string &original, const std::string &copy,
                                bool &identical)
{
    const int at = directory.fd();
    // Cleared first, so every early return, error or not, reports "not identical".
    identical = false;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The kinds first: opening a device can have effects of its own.
    struct stat a, b;
    // `original` is followed but `copy` is not, as the header promises; a symbolic link at `copy`
    // then fails S_ISREG.
    if (::fstatat(at, original.c_str(), &a, 0) != 0 || ::fstatat(at, copy.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    // Sizes of 10 and 11 bytes, for example, return here with no error and nothing read.
    if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size)
        return {};
    Fd in(::openat(at, original.c_str(), flags));
    if (!in.ok())
        return lastError();
    Fd other(::openat(at, copy.c_str(), flags | O_NOFOLLOW));
    if (!other.ok())
        return errno == ELOOP ? std::error_code() : lastError();
    // The kinds and sizes are checked again on the open files, since the names may now lead
    // elsewhere.
    if (::fstat(in.get(), &a) != 0 || ::fstat(other.get(), &b) != 0)
        return lastError();
    if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size)
        return {};

    return sameBytes(in.get(), other.get(), false, identical);
}

} // namespace platform
