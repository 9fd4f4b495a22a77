/*
 * Opens directories as descriptors and derives further Directory objects from them, each keeping
 * the path it was reached by so that pathOf can build names for messages. open also tells the copy
 * code to forget what it learnt of the directory's device, so later copies examine that file
 * system again. below resolves against the descriptor, not the path, so moving the parent does not
 * change what it reaches.
 */
#include "platform/Directory.h"

#include "platform/CopyContent.h"
#include "platform/Path.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

Directory Directory::open(const std::string &path, std::error_code &ec)
{
    // An empty path opens ".", and O_CLOEXEC keeps the descriptor out of child processes.
    posix::Fd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) {
        ec = posix::lastError();
        return {};
    }
    ec.clear();
    // What copies learnt of this file system before is found out afresh: it
    // may be another one by now under the same device number.
    struct stat st;
    if (::fstat(fd.get(), &st) == 0)
        copying::forgetDevice(st.st_dev);
    return Directory(std::move(fd), path);
}

std::string Directory::pathOf(const std::string &name) const
{
    return joinPath(path_, name);
}

std::optional<FileIdentity> Directory::identity() const
{
    struct stat st;
    if (!isOpen() || ::fstat(fd_.get(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

Directory Directory::duplicate() const
{
    if (!isOpen())
        return Directory();
    return Directory(posix::Fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0)), path_);
}

Directory Directory::below(const std::string &sub, std::error_code &ec) const
{
    ec.clear();
    // "." gives a duplicate with the same path, rather than a path ending in "/.".
    if (sub == ".")
        return duplicate();
    posix::Fd fd(::openat(fd_.get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) {
        ec = posix::lastError();
        return Directory();
    }
    // The new path is the parent's path joined with `sub`, so it is only as absolute as the
    // parent's was.
    return Directory(std::move(fd), pathOf(sub));
}

} // namespace platform
