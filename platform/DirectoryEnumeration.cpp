#include "platform/DirectoryEnumeration.h"

#include "platform/FaultHook.h"
#include "platform/Posix.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>

namespace platform {

DirectoryEnumeration::DirectoryEnumeration(const std::string &directory) : DirectoryEnumeration(AT_FDCWD, directory)
{
}

DirectoryEnumeration::DirectoryEnumeration(int at, const std::string &directory) : directory_(directory)
{
    // O_NONBLOCK as opendir opens: a FIFO at the name fails at once.
    posix::Fd fd(::openat(at, directory.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
    if (fd.ok() && (dir_ = ::fdopendir(fd.get())))
        fd.release();
    else
        error_ = posix::lastError();
}

DirectoryEnumeration::~DirectoryEnumeration()
{
    close();
}

bool DirectoryEnumeration::next(std::string_view &name)
{
    if (!dir_)
        return false;
    if (entries_ > 0)
        if (FaultHook *hook = faultHook())
            if (const std::error_code failure = hook->beforeNextEntry(directory_)) {
                error_ = failure;
                close();
                return false;
            }
    // readdir leaves errno alone at the end of the directory and sets it on
    // a read error, which error() then tells: a list cut short by an error
    // must not pass for the whole directory.
    errno = 0;
    const dirent *entry = ::readdir(static_cast<DIR *>(dir_));
    if (!entry) {
        if (errno != 0)
            error_ = std::error_code(errno, std::generic_category());
        close();
        return false;
    }
    ++entries_;
    name = entry->d_name;
    inode_ = entry->d_ino;
    return true;
}

void DirectoryEnumeration::close()
{
    if (dir_) {
        ::closedir(static_cast<DIR *>(dir_));
        dir_ = nullptr;
    }
}

} // namespace platform
