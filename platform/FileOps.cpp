#include "platform/FileOps.h"

#include "platform/CopyContent.h"
#include "platform/FaultHook.h"
#include "platform/Path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using copying::Fd;
using copying::lastError;
using copying::writeCopy;

namespace {

// The temporary file of a copy: removed unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

bool isReadOnlyFile(const struct stat &st)
{
    // The mode bits, not access(): root may write anything, yet a file without
    // its owner's write bit is read-only all the same.
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

constexpr std::string_view kTemporarySuffix = ".namelot-tmp";

// What became of an attempt through an unnamed file: done (ec empty), failed
// with ec, or impossible here, so that the caller takes another way.
struct Attempt {
    bool possible;
    std::error_code ec;
};

// Gives the unnamed file open on `fd` the name `path`.
Attempt linkUnnamed(int fd, const std::string &path)
{
    const std::error_code ec = copying::linkUnnamedFile(fd, AT_FDCWD, path);
    if (!ec)
        return {true, {}};
    // Neither the descriptor itself nor its name under /proc can be linked.
    if (ec != std::errc::no_such_file_or_directory || ::access("/proc/self/fd", F_OK) == 0)
        return {true, ec};
    return {false, ec};
}

// The copy written to a file that has no name until it is complete: a process
// killed while writing leaves nothing behind. A free new name is given to it
// directly; an existing one is replaced by rename, through the temporary name,
// since a link cannot replace a name.
Attempt copyThroughUnnamedFile(int in, const struct stat &source, const std::string &directory,
                               const std::string &to, const std::string &temp, bool targetExists, Flush flush)
{
    Fd out(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!out.ok()) {
        // File systems and kernels without unnamed files say so in these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return {false, {}};
        return {true, lastError()};
    }
    if (auto ec = writeCopy(in, out.get(), source, flush))
        return {true, ec};
    if (!targetExists) {
        const Attempt linked = linkUnnamed(out.get(), to);
        // Taken since it was looked at: replaced like any existing file.
        if (!linked.possible || !linked.ec || linked.ec != std::errc::file_exists)
            return linked;
    }
    const Attempt linked = linkUnnamed(out.get(), temp);
    if (!linked.possible || linked.ec)
        return linked;
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        const std::error_code ec = lastError();
        ::unlink(temp.c_str());
        return {true, ec};
    }
    return {true, {}};
}

// Where unnamed files cannot be had: the copy is written under the temporary
// name, so a process killed while writing leaves that name behind, and the
// next copy to the same new name removes it.
std::error_code copyThroughNamedFile(int in, const struct stat &source, const std::string &to,
                                     const std::string &temp, Flush flush)
{
    // Something standing at the temporary name now was put there since the
    // stale file was removed: neither it nor a link there is written through.
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok())
        return lastError();
    TempFile guard(temp);
    if (auto ec = writeCopy(in, out.get(), source, flush))
        return ec;
    if (::rename(temp.c_str(), to.c_str()) != 0)
        return lastError();
    guard.release();
    return {};
}

} // namespace

std::string copyTemporaryName(std::string_view base)
{
    if (1 + base.size() + kTemporarySuffix.size() <= NAME_MAX)
        return "." + std::string(base) + std::string(kTemporarySuffix);
    // Too long to hold the name: a hash of it (FNV-1a), which is all that
    // ties the temporary file to its new name.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : base) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "." + std::string(hex) + std::string(kTemporarySuffix);
}

bool isCopyTemporaryName(std::string_view name)
{
    return name.size() > 1 + kTemporarySuffix.size() && name.front() == '.' && name.ends_with(kTemporarySuffix);
}

std::error_code copyFile(const std::string &from, const std::string &to, Flush flush, const ReplaceCheck &mayReplace)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeCopy(from, to))
            return ec;

    const std::string directory = parentDirectory(to);
    const std::string base = baseName(to);
    if (base.size() > NAME_MAX)
        return std::make_error_code(std::errc::filename_too_long);

    // The kind of file is checked before opening it: opening a device can have
    // effects of its own.
    struct stat source;
    if (::stat(from.c_str(), &source) != 0)
        return lastError();
    if (!S_ISREG(source.st_mode))
        return FileError::NotRegularFile;
    // O_NONBLOCK: should the name have become a FIFO since, the open returns at
    // once instead of waiting for a writer.
    Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!in.ok())
        return lastError();
    if (::fstat(in.get(), &source) != 0)
        return lastError();
    if (!S_ISREG(source.st_mode))
        return FileError::NotRegularFile;

    if (base.empty()) {
        struct stat st;
        if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }

    // A copy onto the file itself must fail, however the new name reaches it:
    // the same name, a hard link or a symbolic link leading to the source.
    // The entry itself: a symbolic link there is replaced, so only a read-only
    // regular file blocks the copy.
    struct stat target;
    const bool targetExists = ::lstat(to.c_str(), &target) == 0;
    if (targetExists) {
        const FileIdentity original = identityOf(source);
        const FileIdentity entry = identityOf(target);
        if (S_ISLNK(target.st_mode) ? identityOf(to, Links::Follow) == original : entry == original)
            return FileError::SameFile;
        if (mayReplace && !mayReplace(entry))
            return FileError::TargetKept;
        if (isReadOnlyFile(target))
            return FileError::ReadOnlyTarget;
        if (S_ISDIR(target.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
    }

    // Whatever a killed copy to this name left behind is of no use now, and
    // nothing else would ever remove it. Only a name made to look like a
    // temporary one can be the source itself: removing that would leave its
    // content to this copy alone.
    const std::string temp = joinPath(directory, copyTemporaryName(base));
    struct stat stale;
    if (::lstat(temp.c_str(), &stale) == 0) {
        if (identityOf(stale) == identityOf(source))
            return FileError::SameFile;
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
            return lastError();
    }

    FaultHook *hook = faultHook();
    if (!hook || hook->unnamedTemporaryFiles()) {
        const Attempt attempt = copyThroughUnnamedFile(in.get(), source, directory, to, temp, targetExists, flush);
        if (attempt.possible)
            return attempt.ec;
    }
    return copyThroughNamedFile(in.get(), source, to, temp, flush);
}

std::error_code deleteFile(const std::string &path)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeDelete(path))
            return ec;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return lastError();
    if (isReadOnlyFile(st))
        return FileError::ReadOnlyFile;
    if (::unlink(path.c_str()) != 0)
        return lastError();
    return {};
}

std::error_code syncDirectory(const std::string &directory)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeSync(directory))
            return ec;
    Fd fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok())
        return lastError();
    if (::syncfs(fd.get()) != 0)
        return lastError();
    return {};
}

std::error_code renameNoReplace(const std::string &from, const std::string &to)
{
    FaultHook *hook = faultHook();
    if (!hook || hook->renameNoReplace()) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        const int error = errno;
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
            return {error, std::generic_category()};
    }
    // A link fails on a taken name just as the rename does. Should the removal
    // of `from` then fail, the file keeps both names: nothing is lost.
    if (hook && !hook->hardLinks())
        return std::make_error_code(std::errc::operation_not_supported);
    if (::link(from.c_str(), to.c_str()) != 0)
        return {errno, std::generic_category()};
    if (::unlink(from.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

} // namespace platform
