/*
 * Carries out the flushes and renames of a run. When a fault hook is set, each operation first
 * asks it and returns its code in place of the system call's. The directory-relative variants
 * resolve names against a Directory's descriptor and use its pathOf only for the hook and the
 * last-name rule. moveNoReplaceAt falls back from renameat2 to a link plus removal of the old
 * name, while renameNoReplace never falls back. linkBack and renameBack first check, through
 * openIfStill, that the old entry is still the file of a given identity.
 */
#include "platform/FileOps.h"

#include "platform/Directory.h"
#include "platform/FaultHook.h"
#include "platform/FileError.h"
#include "platform/LastName.h"
#include "platform/Path.h"
#include "platform/Posix.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::Fd;
using posix::lastError;

std::error_code syncDirectory(const std::string &directory)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeSync(directory))
            return ec;
    // An empty path means the current directory; syncfs needs only some descriptor on that file
    // system.
    Fd fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok())
        return lastError();
    if (::syncfs(fd.get()) != 0)
        return lastError();
    return {};
}

namespace {

// `at` is AT_FDCWD or a directory's descriptor, and from and to are resolved against it; fromPath
// and toPath are the full paths shown to the hook and used by the removal.
std::error_code moveNoReplaceAt(int at, const std::string &from, const std::string &to, const std::string &fromPath,
                                const std::string &toPath)
{
    FaultHook *hook = faultHook();
    if (hook)
        if (std::error_code ec = hook->beforeRename(fromPath, toPath))
            return ec;
    if (!hook || hook->renameNoReplace()) {
        if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // Only an error saying the file system lacks the call goes on to the link; EEXIST and
        // every other error end the move.
        if (!posix::notSupported(errno))
            return lastError();
    }
    // A link fails on a taken name just as the rename does. The old name
    // then goes under the last-name rule, only while it still is the file
    // just linked: another program may have put a file of its own there in
    // between. Should it stay, the file keeps both names: nothing is lost.
    if (hook && !hook->hardLinks())
        return std::make_error_code(std::errc::operation_not_supported);
    if (::linkat(at, from.c_str(), at, to.c_str(), 0) != 0)
        return lastError();
    Removal removal;
    removal.keeps = Keeps::SameFile;
    // The removal is told when the old name's directory cannot prove identities, as
    // identitiesProvable judges it.
    removal.identityUnproven = !identitiesProvable(parentDirectory(fromPath));
    return removeRedundantNameAt(at, from, to, removal, fromPath);
}

} // namespace

std::error_code moveNoReplace(const std::string &from, const std::string &to)
{
    return moveNoReplaceAt(AT_FDCWD, from, to, from, to);
}

std::error_code moveNoReplace(const Directory &directory, const std::string &from, const std::string &to)
{
    return moveNoReplaceAt(directory.fd(), from, to, directory.pathOf(from), directory.pathOf(to));
}

std::error_code syncDirectory(const Directory &directory)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeSync(directory.path()))
            return ec;
    if (::syncfs(directory.fd()) != 0)
        return lastError();
    return {};
}

std::optional<FileIdentity> renamableFile(const Directory &directory, const std::string &name)
{
    struct stat st;
    posix::Look look;
    if (posix::lookAt(directory.fd(), name.c_str(), AT_SYMLINK_NOFOLLOW, st, &look) != 0 || !S_ISREG(st.st_mode)
        || posix::isReadOnlyFile(st, look.sealed))
        return std::nullopt;
    return identityOf(st);
}

std::error_code renameNoReplace(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                                const std::string &to)
{
    if (FaultHook *hook = faultHook()) {
        // A hook without the no-replace rename is reported as EINVAL, like a file system without
        // it.
        if (!hook->renameNoReplace())
            return std::make_error_code(std::errc::invalid_argument);
        if (std::error_code ec = hook->beforeRename(fromDirectory.pathOf(from), toDirectory.pathOf(to)))
            return ec;
    }
    if (::renameat2(fromDirectory.fd(), from.c_str(), toDirectory.fd(), to.c_str(), RENAME_NOREPLACE) != 0)
        return lastError();
    return {};
}

bool renameMissing(std::error_code ec)
{
    // Only OS codes count; a FileError code is never taken for a missing rename.
    return (ec.category() == std::generic_category() || ec.category() == std::system_category())
           && posix::notSupported(ec.value());
}

bool onlyACopyMoves(std::error_code ec)
{
    return (ec.category() == std::generic_category() || ec.category() == std::system_category())
           && posix::linkImpossible(ec.value());
}

std::error_code linkNoReplace(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                              const std::string &to)
{
    if (FaultHook *hook = faultHook()) {
        if (!hook->hardLinks())
            return std::make_error_code(std::errc::operation_not_permitted);
        if (std::error_code ec = hook->beforeLink(fromDirectory.pathOf(from), toDirectory.pathOf(to)))
            return ec;
    }
    if (::linkat(fromDirectory.fd(), from.c_str(), toDirectory.fd(), to.c_str(), 0) != 0)
        return lastError();
    return {};
}

namespace {

// The entry `name` opened without following a link, for a look and a link
// through its descriptor, while it is the file of `identity`.
Fd openIfStill(const Directory &directory, const std::string &name, const FileIdentity &identity, std::error_code &ec)
{
    // O_PATH needs no read permission, and with O_NOFOLLOW a symbolic link is opened as itself
    // rather than followed.
    Fd fd(::openat(directory.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // A failed open or look counts as a changed file, as does another device or inode.
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || identityOf(st) != identity) {
        ec = make_error_code(FileError::ChangedSince);
        return Fd();
    }
    return fd;
}

} // namespace

std::error_code linkBack(const Directory &directory, const std::string &from, const FileIdentity &identity,
                         const std::string &to)
{
    std::error_code ec;
    const Fd file = openIfStill(directory, from, identity, ec);
    if (!file.ok())
        return ec;
    if (FaultHook *hook = faultHook()) {
        if (!hook->hardLinks())
            return std::make_error_code(std::errc::operation_not_permitted);
        if ((ec = hook->beforeLink(directory.pathOf(from), directory.pathOf(to))))
            return ec;
    }
    // The descriptor's own entry in /proc names the file looked at, whatever
    // bears its name by now.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    // Linking the /proc entry with AT_SYMLINK_FOLLOW links the open file itself, even if `from`
    // was renamed or replaced since the check.
    if (::linkat(AT_FDCWD, self.c_str(), directory.fd(), to.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return {};
    // Only ENOENT while /proc/self/fd is absent means /proc is not mounted; any other failure is
    // the link's own.
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return lastError();
    // Without /proc the link goes by name, so the check above holds only for the moment it was
    // made.
    if (::linkat(directory.fd(), from.c_str(), directory.fd(), to.c_str(), 0) != 0)
        return lastError();
    return {};
}

std::error_code renameBack(const Directory &directory, const std::string &from, const FileIdentity &identity,
                           const std::string &to)
{
    std::error_code ec;
    // The descriptor is closed right after the check; the rename then goes by name.
    if (!openIfStill(directory, from, identity, ec).ok())
        return ec;
    return renameNoReplace(directory, from, directory, to);
}

} // namespace platform
