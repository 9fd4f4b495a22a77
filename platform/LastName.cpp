#include "platform/LastName.h"

#include "platform/Directory.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FaultHook.h"
#include "platform/FileError.h"
#include "platform/Path.h"
#include "platform/Posix.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

using posix::Fd;
using posix::lastError;
using posix::sameBytes;

namespace {

constexpr long kFuseMagic = 0x65735546;
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The entry itself at `name`; a symbolic link is not followed.
std::error_code look(int at, const std::string &name, struct stat &st, posix::Look *more = nullptr)
{
    if (posix::lookAt(at, name.c_str(), AT_SYMLINK_NOFOLLOW, st, more) != 0)
        return lastError();
    return {};
}

// Opens the regular file at `name` without following a link, and makes sure
// the descriptor reached the entry that was looked at.
std::error_code openRegular(int at, const std::string &name, const struct stat &seen, bool identityUnproven, Fd &fd)
{
    fd.reset(::openat(at, name.c_str(), kOpenFlags));
    if (!fd.ok())
        return errno == ELOOP ? std::error_code(FileError::NotRegularFile) : lastError();
    struct stat opened;
    if (::fstat(fd.get(), &opened) != 0)
        return lastError();
    if (!S_ISREG(opened.st_mode) || !sameStamp(stampFrom(opened), stampFrom(seen), identityUnproven))
        return FileError::ChangedSince;
    return {};
}

bool equalIgnoringAsciiCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Whether the directory of `path` (relative to `at`) lists an entry spelt
// exactly as its last component.
bool listedAsSpelt(int at, const std::string &path)
{
    DirectoryEnumeration entries(at, parentDirectory(path));
    const std::string base = baseName(path);
    for (std::string_view entry; entries.next(entry);)
        if (entry == base)
            return true;
    return false;
}

// Whether `name` and `keeper` are two entries, not one reached under two
// spellings: "d/x" and "d/./x" are one, and so, on a file system that
// ignores letter case (FAT, exFAT, some shares), are "x" and "X", unless the
// directory lists both. The directories are told apart by their identity,
// which a file system hands out afresh to a directory only as it does to a
// file, never two directories one number at one moment.
bool twoEntries(int at, const std::string &name, const std::string &keeper)
{
    if (name == keeper)
        return false;
    struct stat nameDir, keeperDir;
    if (::fstatat(at, parentDirectory(name).c_str(), &nameDir, 0) != 0
        || ::fstatat(at, parentDirectory(keeper).c_str(), &keeperDir, 0) != 0)
        return false;
    if (identityOf(nameDir) != identityOf(keeperDir))
        return true;
    const std::string nameBase = baseName(name), keeperBase = baseName(keeper);
    if (nameBase == keeperBase)
        return false;
    if (!equalIgnoringAsciiCase(nameBase, keeperBase))
        return true;
    return listedAsSpelt(at, name) && listedAsSpelt(at, keeper);
}

// What the keeper is: a name to look at again, or a file held open.
struct Keeper {
    int at = AT_FDCWD;
    const std::string *name = nullptr; // null: held open as `fd`
    int fd = -1;

    std::error_code stat(struct stat &st) const
    {
        if (name)
            return look(at, *name, st);
        if (::fstat(fd, &st) != 0)
            return lastError();
        return {};
    }
};

std::error_code removeIfProven(int at, const std::string &name, const Keeper &keeper, const Removal &removal,
                               const std::string &pathForSeam)
{
    const bool unproven = removal.identityUnproven;
    struct stat entry, kept;
    if (auto ec = look(at, name, entry))
        return ec;
    if (!S_ISREG(entry.st_mode))
        return FileError::NotRegularFile;
    if (removal.expected && !sameStamp(stampFrom(entry), *removal.expected, unproven))
        return FileError::ChangedSince;
    if (auto ec = keeper.stat(kept))
        return ec;
    if (!S_ISREG(kept.st_mode))
        return FileError::NotRegularFile;
    if (keeper.name && !twoEntries(at, name, *keeper.name))
        return FileError::ChangedSince;
    // A keeper held open could be the name's own file, which only its
    // number can rule out.
    if (!keeper.name && unproven)
        return FileError::ChangedSince;

    // Two names of one file, where the numbers can be trusted to tell.
    const bool oneFile = !unproven && identityOf(entry) == identityOf(kept);
    if (oneFile) {
        if (entry.st_nlink < 2)
            return FileError::ChangedSince;
    } else if (removal.keeps == Keeps::SameFile && !unproven) {
        return FileError::ChangedSince;
    } else {
        // Otherwise the bytes tell, read through descriptors that reached the
        // very entries looked at.
        const bool prefix = removal.keeps == Keeps::ContentPrefix;
        if (prefix ? entry.st_size > kept.st_size : entry.st_size != kept.st_size)
            return FileError::ChangedSince;
        Fd mine, theirs;
        if (auto ec = openRegular(at, name, entry, unproven, mine))
            return ec;
        int keeperFd = keeper.fd;
        if (keeper.name) {
            if (auto ec = openRegular(keeper.at, *keeper.name, kept, unproven, theirs))
                return ec;
            keeperFd = theirs.get();
        }
        bool proven = false;
        if (auto ec = sameBytes(mine.get(), keeperFd, prefix, proven))
            return ec;
        if (!proven)
            return FileError::ChangedSince;
    }

    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeDelete(pathForSeam))
            return ec;
    // Either may have changed while they were compared: a save to the name
    // would be lost with it, a keeper gone or rewritten proves nothing.
    struct stat now;
    if (auto ec = keeper.stat(now))
        return ec;
    if (!sameStamp(stampFrom(now), stampFrom(kept), unproven))
        return FileError::ChangedSince;
    if (auto ec = look(at, name, now))
        return ec;
    if (!sameStamp(stampFrom(now), stampFrom(entry), unproven))
        return FileError::ChangedSince;
    if (::unlinkat(at, name.c_str(), 0) != 0)
        return lastError();
    return {};
}

} // namespace

bool sameStamp(const FileStamp &now, const FileStamp &then, bool identityUnproven)
{
    if (!identityUnproven)
        return now == then;
    FileStamp a = now, b = then;
    a.identity.inode = b.identity.inode = 0;
    return a == b;
}

std::error_code removeRedundantName(const std::string &name, const std::string &keeper, const Removal &removal)
{
    return removeIfProven(AT_FDCWD, name, Keeper{AT_FDCWD, &keeper, -1}, removal, name);
}

std::error_code removeRedundantName(const Directory &directory, const std::string &name, const std::string &keeper,
                                    const Removal &removal)
{
    return removeRedundantNameAt(directory.fd(), name, keeper, removal, directory.pathOf(name));
}

std::error_code removeRedundantNameAt(int at, const std::string &name, const std::string &keeper,
                                      const Removal &removal, const std::string &pathForSeam)
{
    return removeIfProven(at, name, Keeper{at, &keeper, -1}, removal, pathForSeam);
}

std::error_code removeRedundantNameAt(int at, const std::string &name, int keeperFd, const Removal &removal,
                                      const std::string &pathForSeam)
{
    return removeIfProven(at, name, Keeper{at, nullptr, keeperFd}, removal, pathForSeam);
}

std::error_code deleteOldName(const Directory &directory, const std::string &oldName, const FileStamp &oldStamp,
                              const std::string &newName, const FileStamp &madeStamp, bool identityUnproven)
{
    const int at = directory.fd();
    struct stat st;
    // A link where numbers tell: the file has another name as long as it
    // has two, and one still unchanged since right after the link (any link
    // made or removed since would have moved its change time) is the one
    // the link made. Otherwise the new name is looked at: while it is what
    // was made, it holds the file or its content (a copy of the old file as
    // it was at `oldStamp`).
    const bool linkHere = !identityUnproven && madeStamp == oldStamp;
    if (!linkHere && (look(at, newName, st) || !sameStamp(stampFrom(st), madeStamp, identityUnproven)))
        return FileError::ChangedSince;
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeDelete(directory.pathOf(oldName)))
            return ec;
    posix::Look old;
    if (auto ec = look(at, oldName, st, &old))
        return ec;
    if (!S_ISREG(st.st_mode))
        return FileError::NotRegularFile;
    if (!sameStamp(stampFrom(st), oldStamp, identityUnproven) || (linkHere && st.st_nlink < 2))
        return FileError::ChangedSince;
    if (posix::isReadOnlyFile(st, old.sealed))
        return FileError::ReadOnlyFile;
    if (::unlinkat(at, oldName.c_str(), 0) != 0)
        return lastError();
    return {};
}

bool identitiesProvable(const std::string &path)
{
    struct statfs fs;
    if (::statfs(path.empty() ? "." : path.c_str(), &fs) != 0)
        return true;
    return fs.f_type != kFuseMagic;
}

} // namespace platform
