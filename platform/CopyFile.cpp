#include "platform/CopyFile.h"

#include "platform/HardLink.h"

#include "platform/CopyContent.h"
#include "platform/Directory.h"
#include "platform/FaultHook.h"
#include "platform/LastName.h"
#include "platform/Path.h"
#include "platform/Posix.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using namespace copying;
using posix::Fd;
using posix::lastError;

namespace {

// Files this large are copied only once their new name was seen to be free:
// finding it taken after the copy would waste the time. For small files that
// look costs more than it saves; the creation finds a taken name all the same.
constexpr off_t kLookFirst = off_t(1) << 20;

// The new name of a copy: a name relative to `at`, split as the copy needs it.
struct Place {
    Place(int at, const std::string &name) : at(at), name(name)
    {
        const std::size_t slash = name.rfind('/');
        base = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
    }

    bool bare() const { return base.size() == name.size(); }
    std::string directory() const { return bare() ? std::string(".") : parentDirectory(name); }
    std::string temporary() const
    {
        const std::string temp = copyTemporaryName(base);
        return bare() ? temp : joinPath(directory(), temp);
    }

    int at;
    const std::string &name;
    std::string_view base;
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return identityOf(a) == identityOf(b);
}

// `to` was found taken: by the source itself, however the name reaches it
// (a hard link, a symbolic link to it), or by anything else.
std::error_code taken(const Place &to, const struct stat &source)
{
    struct stat st;
    if (::fstatat(to.at, to.name.c_str(), &st, 0) == 0 && sameFile(st, source))
        return FileError::SameFile;
    return std::make_error_code(std::errc::file_exists);
}

// A name this copy created: removed when the copy leaves, unless released.
class CreatedName {
public:
    CreatedName(int at, std::string name) : at_(at), name_(std::move(name)) {}
    ~CreatedName() { remove(); }
    CreatedName(const CreatedName &) = delete;
    CreatedName &operator=(const CreatedName &) = delete;
    void release() { name_.clear(); }
    void remove()
    {
        if (!name_.empty())
            ::unlinkat(at_, name_.c_str(), 0);
        name_.clear();
    }

private:
    int at_;
    std::string name_;
};

// What a killed copy left at the temporary name is of no use now, and
// nothing else would ever remove it; it goes only while it holds nothing the
// file being copied lacks (its bytes begin that file's), as a killed copy of
// that file would. Anything else there (a name made to look like a temporary
// one, a link, another file's content) is kept, and the name counts as taken.
std::error_code removeLeftover(int at, const std::string &temp, int in, const struct stat &source)
{
    struct stat stale;
    if (::fstatat(at, temp.c_str(), &stale, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::error_code() : lastError();
    if (sameFile(stale, source))
        return FileError::SameFile;
    Removal removal;
    removal.keeps = Keeps::ContentPrefix;
    const std::error_code ec = removeRedundantNameAt(at, temp, in, removal, temp);
    if (!ec || ec == std::errc::no_such_file_or_directory)
        return {};
    return std::make_error_code(std::errc::file_exists);
}

class NoReplaceCopy {
public:
    NoReplaceCopy(int in, const struct stat &source, const Place &to, const CopyOptions &options)
        : in_(in), source_(source), to_(to), options_(options)
    {
        FaultHook *hook = faultHook();
        unnamed_ = !hook || hook->unnamedTemporaryFiles();
        renameNoReplace_ = !hook || hook->renameNoReplace();
        hardLinks_ = !hook || hook->hardLinks();
    }

    // Whether the new name's stamp was taken on the way.
    bool madeKnown() const { return madeKnown_; }

    std::error_code run(bool replacing)
    {
        if (unnamed_) {
            // Tried every time: where it is missing, the kernel says so at once.
            const int flags = O_TMPFILE | O_WRONLY | O_CLOEXEC;
            Fd out(to_.bare() ? ::openat(to_.at, ".", flags, 0600)
                              : ::openat(to_.at, to_.directory().c_str(), flags, 0600));
            if (out.ok())
                return throughUnnamedFile(out.get(), replacing);
            // File systems and kernels without unnamed files say so in these ways.
            if (errno != EISDIR && !posix::notSupported(errno))
                return lastError();
        }
        if (auto ec = lookAtTargetFileSystem())
            return ec;
        if (!replacing && !renameNoReplace_ && !hardLinks_)
            return inPlace();
        return throughTemporaryName(replacing);
    }

private:
    // What was learnt of the file system of the new name before: which ways
    // need not be tried again.
    std::error_code lookAtTargetFileSystem()
    {
        if (targetKnown_)
            return {};
        struct stat directory;
        if (::fstatat(to_.at, to_.directory().c_str(), &directory, 0) != 0)
            return lastError();
        target_ = directory.st_dev;
        targetKnown_ = true;
        renameNoReplace_ = renameNoReplace_ && !noRenameNoReplace.at(target_);
        hardLinks_ = hardLinks_ && !noHardLinks.at(target_);
        return {};
    }

    // Makes the temporary name `temp` by `make`, which fails with EEXIST
    // while the name is taken: what a killed copy left there is removed once,
    // and whatever comes back after that is left alone.
    template <typename Make> std::error_code makeTemporary(const std::string &temp, Make make)
    {
        const std::error_code ec = make();
        if (ec != std::errc::file_exists)
            return ec;
        if (auto removed = removeLeftover(to_.at, temp, in_, source_))
            return removed;
        return make();
    }

    // The copy has no name until it is complete: a process killed while
    // writing leaves nothing behind.
    std::error_code throughUnnamedFile(int out, bool replacing)
    {
        if (auto ec = writeCopy(in_, out, source_, options_.flush, options_.progress))
            return ec;
        if (!replacing) {
            const std::error_code ec = linkUnnamedFile(out, to_.at, to_.name);
            if (ec)
                return ec == std::errc::file_exists ? taken(to_, source_) : ec;
            // The open file is the entry now: no need to look it up by name.
            struct stat made;
            if (options_.made && ::fstat(out, &made) == 0) {
                *options_.made = stampFrom(made);
                madeKnown_ = true;
            }
            return {};
        }
        // A link cannot replace a name: the copy takes the temporary name first.
        const std::string temp = to_.temporary();
        if (auto ec = makeTemporary(temp, [&] { return linkUnnamedFile(out, to_.at, temp); }))
            return ec;
        CreatedName created(to_.at, temp);
        if (auto look = lookAtTargetFileSystem())
            return look;
        return swapIn(temp, created);
    }

    // Where unnamed files cannot be had: the copy is written under the
    // temporary name, so a process killed while writing leaves that name
    // behind, and the next copy to the same new name removes it.
    std::error_code throughTemporaryName(bool replacing)
    {
        const std::string temp = to_.temporary();
        // Neither a file nor a link planted at the temporary name is written
        // through.
        Fd out;
        if (auto ec = makeTemporary(temp, [&] {
                out.reset(::openat(to_.at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                return out.ok() ? std::error_code() : lastError();
            }))
            return ec;
        CreatedName created(to_.at, temp);
        if (auto ec = writeCopy(in_, out.get(), source_, options_.flush, options_.progress))
            return ec;
        if (replacing)
            return swapIn(temp, created);
        return publish(temp, created);
    }

    // Gives the complete copy at `temp` the new name, replacing nothing.
    // Where neither a no-replace rename nor a link exists, the copy is made
    // again, at the new name itself.
    std::error_code publish(const std::string &temp, CreatedName &created)
    {
        bool linksLacking = false;
        if (auto ec = publishByName(temp, created, linksLacking); ec || !linksLacking)
            return ec;
        created.remove();
        return inPlace();
    }

    // Sets `linksLacking` (and fails with nothing) where neither way exists.
    std::error_code publishByName(const std::string &temp, CreatedName &created, bool &linksLacking)
    {
        if (renameNoReplace_) {
            const bool renamed = ::renameat2(to_.at, temp.c_str(), to_.at, to_.name.c_str(), RENAME_NOREPLACE) == 0;
            if (renamed)
                created.release();
            if (auto ec = outcome(renamed, posix::notSupported(errno), noRenameNoReplace))
                return *ec;
        }
        if (hardLinks_) {
            // The temporary name goes with `created`.
            const bool linked = ::linkat(to_.at, temp.c_str(), to_.at, to_.name.c_str(), 0) == 0;
            if (auto ec = outcome(linked, posix::linkImpossible(errno), noHardLinks))
                return *ec;
        }
        linksLacking = true;
        return {};
    }

    // What one way of giving the copy its new name came to: made, the name
    // taken, or failed; nothing where the file system lacks that way
    // (`lacking`, which is then learnt of it).
    std::optional<std::error_code> outcome(bool made, bool lacking, DeviceLacks &lacks)
    {
        if (made)
            return std::error_code();
        if (errno == EEXIST)
            return taken(to_, source_);
        if (!lacking)
            return lastError();
        lacks.set(target_);
        return std::nullopt;
    }

    // The copy written at the new name itself, which it creates exclusively:
    // a file there is ours, and removed when the copy fails.
    std::error_code inPlace()
    {
        Fd out(::openat(to_.at, to_.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.ok())
            return errno == EEXIST ? taken(to_, source_) : lastError();
        const std::error_code ec = writeCopy(in_, out.get(), source_, options_.flush, options_.progress);
        if (ec) {
            // Unless something else stands at the name by now.
            struct stat mine, there;
            if (::fstat(out.get(), &mine) == 0 && ::fstatat(to_.at, to_.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0
                && sameFile(mine, there))
                ::unlinkat(to_.at, to_.name.c_str(), 0);
        }
        return ec;
    }

    // Replaces the entry at the new name by the complete copy at `temp`, only
    // while that entry still has the stamp the caller gave.
    std::error_code swapIn(const std::string &temp, CreatedName &created)
    {
        const FileStamp &expected = options_.replaceOnly;
        const char *name = to_.name.c_str();
        if (!noExchange.at(target_)) {
            if (::renameat2(to_.at, temp.c_str(), to_.at, name, RENAME_EXCHANGE) == 0) {
                // What was swapped out now stands at the temporary name. Its
                // change time moved with the rename; the rest must not have.
                struct stat out;
                if (::fstatat(to_.at, temp.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0) {
                    FileStamp stamp = stampFrom(out);
                    stamp.changedSeconds = expected.changedSeconds;
                    stamp.changedNanoseconds = expected.changedNanoseconds;
                    if (stamp == expected)
                        return {}; // and `created` removes it
                }
                if (::renameat2(to_.at, temp.c_str(), to_.at, name, RENAME_EXCHANGE) != 0) {
                    // It cannot go back: it stays at the temporary name rather
                    // than be removed.
                    const std::error_code ec = lastError();
                    created.release();
                    return ec;
                }
                return FileError::TargetKept;
            }
            // The entry to be replaced went away meanwhile: the name is made
            // as if it had been free, replacing nothing that came since.
            if (errno == ENOENT)
                return publish(temp, created);
            if (!posix::notSupported(errno))
                return lastError();
            noExchange.set(target_);
        }
        // Without an exchange, checked once more right before the rename.
        struct stat there;
        if (::fstatat(to_.at, name, &there, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? publish(temp, created) : lastError();
        if (stampFrom(there) != expected)
            return FileError::TargetKept;
        if (::renameat(to_.at, temp.c_str(), to_.at, name) != 0)
            return lastError();
        created.release();
        return {};
    }

    int in_;
    const struct stat &source_;
    const Place &to_;
    const CopyOptions &options_;
    bool unnamed_, renameNoReplace_, hardLinks_;
    bool targetKnown_ = false;
    dev_t target_ = 0;
    bool madeKnown_ = false;
};

std::error_code copyNoReplace(int fromAt, const std::string &from, const Place &to, const CopyOptions &options,
                              const std::string &fromDirectory, const std::string &toDirectory)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeCopy(joinPath(fromDirectory, from), joinPath(toDirectory, to.name)))
            return ec;
    if (to.base.size() > NAME_MAX)
        return std::make_error_code(std::errc::filename_too_long);

    // The kind of file is checked before opening it: opening a device can have
    // effects of its own. O_NONBLOCK: should the name have become a FIFO
    // since, the open returns at once instead of waiting for a writer. What
    // this look saw is also what the copy reads no more than (the size) and
    // what it reports as copied (the stamp), so a file put in its place in
    // between is not looked at again: its copy is cut to that size, and its
    // stamp does not match the one a delete of the old file checks. The
    // stamp is of the entry itself, which is what such a delete removes: a
    // symbolic link, not the file it leads to.
    struct stat entry;
    if (::fstatat(fromAt, from.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    struct stat source = entry;
    if (S_ISLNK(entry.st_mode) && ::fstatat(fromAt, from.c_str(), &source, 0) != 0)
        return lastError();
    if (!S_ISREG(source.st_mode))
        return FileError::NotRegularFile;
    Fd in(::openat(fromAt, from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!in.ok())
        return lastError();

    if (to.base.empty()) {
        struct stat st;
        if (::fstatat(to.at, to.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    // Such a name is the copy's own: one left there is removed by a copy.
    if (isCopyTemporaryName(to.base))
        return std::make_error_code(std::errc::invalid_argument);

    bool replacing = false;
    if (options.replace == Replace::Stamped || source.st_size >= kLookFirst) {
        struct stat target;
        if (::fstatat(to.at, to.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
            if (options.replace == Replace::Never)
                return taken(to, source);
            struct stat reached = target;
            if ((!S_ISLNK(target.st_mode) || ::fstatat(to.at, to.name.c_str(), &reached, 0) == 0)
                && sameFile(reached, source))
                return FileError::SameFile;
            if (posix::isReadOnlyFile(target))
                return FileError::ReadOnlyTarget;
            if (stampFrom(target) != options.replaceOnly)
                return FileError::TargetKept;
            replacing = true;
        } else if (errno != ENOENT) {
            return lastError();
        }
    }

    if (options.copied)
        *options.copied = stampFrom(entry);
    NoReplaceCopy copy(in.get(), source, to, options);
    if (const std::error_code ec = copy.run(replacing))
        return ec;
    // The copy is made: a name gone again in the meantime leaves the stamp
    // unknown, not the copy failed.
    struct stat made;
    if (options.made && !copy.madeKnown() && ::fstatat(to.at, to.name.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0)
        *options.made = stampFrom(made);
    return {};
}

} // namespace

std::error_code copyFile(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                         const std::string &to, const CopyOptions &options)
{
    return copyNoReplace(fromDirectory.fd(), from, Place(toDirectory.fd(), to), options, fromDirectory.path(),
                         toDirectory.path());
}

bool copiesMayBeWrittenInPlace(const Directory &directory)
{
    if (FaultHook *hook = faultHook(); hook && !hook->hardLinks() && !hook->renameNoReplace())
        return true;
    return !hardLinksAllowed(directory);
}

} // namespace platform
