#include "platform/HardLink.h"

#include "platform/Directory.h"
#include "platform/FaultHook.h"
#include "platform/CopyFile.h"
#include "platform/EntryNames.h"
#include "platform/Path.h"
#include "platform/Posix.h"

#include <cerrno>
#include <climits>
#include <fstream>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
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

// What the names and the old file decide before any link is tried: nothing
// when it is to be tried, `source` then the old file's entry.
std::optional<LinkResult> decidedBeforeLink(int fromAt, const std::string &from, const std::string &to,
                                            struct stat &source, posix::Look &look)
{
    if (isCopyTemporaryName(baseName(to)))
        return failed(std::make_error_code(std::errc::invalid_argument));
    if (posix::lookAt(fromAt, from.c_str(), AT_SYMLINK_NOFOLLOW, source, &look) != 0)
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
    if (posix::isReadOnlyFile(source, look.sealed))
        return copyInstead(FileError::ReadOnlyFile);
    return std::nullopt;
}

LinkResult link(int fromAt, const std::string &from, int toAt, const std::string &to, const std::string &fromPath,
                const std::string &toPath)
{
    struct stat source;
    posix::Look look;
    if (std::optional<LinkResult> decided = decidedBeforeLink(fromAt, from, to, source, look))
        return *decided;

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
        result.stamp =
            ::fstatat(fromAt, from.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 ? stampFrom(old) : stampFrom(source);
    }
    return result;
}

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

// The type a FUSE mount of device `device` has in the mount table: "fuseblk"
// for a block device's file system (exFAT on a memory card), "fuse.sshfs"
// and the like otherwise. Empty when it is not found.
std::string fuseType(dev_t device)
{
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted)
            continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            return {};
        std::istringstream rest(line.substr(dash + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return {};
}

} // namespace

bool hardLinksAllowed(const Directory &directory)
{
    struct statfs fs;
    if (::fstatfs(directory.fd(), &fs) != 0)
        return true; // linkFile finds out
    if (fs.f_type == kMsdosMagic || fs.f_type == kExfatMagic)
        return false;
    if (fs.f_type != kFuseMagic)
        return true;
    struct stat own;
    return ::fstat(directory.fd(), &own) != 0 || fuseType(own.st_dev) != "fuseblk";
}

LinkResult expectLink(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                      const std::string &to, bool linksAllowed)
{
    struct stat source;
    posix::Look look;
    if (std::optional<LinkResult> decided = decidedBeforeLink(fromDirectory.fd(), from, to, source, look))
        return *decided;
    if (baseName(to).size() > NAME_MAX)
        return failed(std::make_error_code(std::errc::filename_too_long));
    // A new name in another directory: that directory must be there, and
    // on the old file's file system.
    if (to.find('/') != std::string::npos) {
        const std::string parent = parentDirectory(to);
        struct stat there;
        posix::Look folder;
        if (posix::lookAt(toDirectory.fd(), parent.c_str(), 0, there, &folder) != 0)
            return failed(lastError());
        if (!S_ISDIR(there.st_mode))
            return failed(std::make_error_code(std::errc::not_a_directory));
        // A folder mounted from the same disk (a bind mount) is another
        // mount all the same, which no rename or link crosses.
        if (there.st_dev != source.st_dev || (folder.mount && look.mount && folder.mount != look.mount))
            return copyInstead(std::make_error_code(std::errc::cross_device_link));
    }
    if (!linksAllowed)
        return copyInstead(std::make_error_code(std::errc::operation_not_permitted));
    // Far below any limit, the limit is not asked for.
    if (source.st_nlink >= 1000) {
        const long most = ::fpathconf(fromDirectory.fd(), _PC_LINK_MAX);
        if (most > 0 && source.st_nlink >= nlink_t(most))
            return copyInstead(std::make_error_code(std::errc::too_many_links));
    }
    return {LinkOutcome::Linked, {}, stampFrom(source), stampFrom(source)};
}

std::error_code expectWritable(const Directory &directory, const std::string &sub)
{
    // The effective ids decide, as they decide for the making itself.
    if (::faccessat(directory.fd(), sub.empty() ? "." : sub.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return lastError();
    return {};
}

LinkResult linkFile(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                    const std::string &to)
{
    const bool hooked = faultHook() != nullptr;
    return link(fromDirectory.fd(), from, toDirectory.fd(), to, hooked ? fromDirectory.pathOf(from) : from,
                hooked ? toDirectory.pathOf(to) : to);
}

} // namespace platform
