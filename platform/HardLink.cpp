#include "platform/HardLink.h"

#include "platform/Directory.h"
#include "platform/FaultHook.h"
#include "platform/CopyFile.h"
#include "platform/Path.h"
#include "platform/Posix.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::lastError;

namespace {

LinkResult failed(std::error_code ec)
{
    return {LinkOutcome::Failed, ec, {}, {}};
}

LinkResult copyInstead(std::error_code reason)
{
    return {LinkOutcome::CopyInstead, reason, {}, {}};
}

LinkResult link(int fromAt, const std::string &from, int toAt, const std::string &to,
                const std::string &fromPath, const std::string &toPath)
{
    if (isCopyTemporaryName(baseName(to)))
        return failed(std::make_error_code(std::errc::invalid_argument));

    struct stat source;
    if (::fstatat(fromAt, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(lastError());
    if (S_ISLNK(source.st_mode)) {
        struct stat reached;
        if (::fstatat(fromAt, from.c_str(), &reached, 0) != 0)
            return failed(lastError());
        if (!S_ISREG(reached.st_mode))
            return failed(FileError::NotRegularFile);
        return copyInstead({});
    }
    if (!S_ISREG(source.st_mode))
        return failed(FileError::NotRegularFile);
    if (posix::isReadOnlyFile(source))
        return copyInstead(FileError::ReadOnlyFile);

    std::error_code ec;
    if (FaultHook *hook = faultHook())
        ec = hook->beforeLink(fromPath, toPath);
    if (!ec && ::linkat(fromAt, from.c_str(), toAt, to.c_str(), 0) != 0)
        ec = lastError();
    if (ec) {
        if (ec.category() != std::generic_category() && ec.category() != std::system_category())
            return failed(ec);
        if (posix::linkImpossible(ec.value()))
            return copyInstead(ec);
        if (ec.value() == EEXIST) {
            struct stat taken;
            if (::fstatat(toAt, to.c_str(), &taken, 0) == 0 && identityOf(taken) == identityOf(source))
                return failed(FileError::SameFile);
        }
        return failed(ec);
    }

    // The link changed the file's change time; a stamp from before it would
    // make the delete of the old name refuse. Where the new name is not the
    // old one's number, the file system numbers each name (FUSE): the old
    // name is looked at for its own stamp.
    struct stat linked;
    if (::fstatat(toAt, to.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0)
        linked = source;
    LinkResult result{LinkOutcome::Linked, {}, stampFrom(linked), stampFrom(linked)};
    if (identityOf(linked) != identityOf(source)) {
        struct stat old;
        result.stamp = ::fstatat(fromAt, from.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 ? stampFrom(old)
                                                                                      : stampFrom(source);
    }
    return result;
}

} // namespace

LinkResult linkFile(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                    const std::string &to)
{
    const bool hooked = faultHook() != nullptr;
    return link(fromDirectory.fd(), from, toDirectory.fd(), to, hooked ? fromDirectory.pathOf(from) : from,
                hooked ? toDirectory.pathOf(to) : to);
}

} // namespace platform
