#include "platform/DirectoryEnumeration.h"

#include "platform/Posix.h"

#include <dirent.h>
#include <fcntl.h>

namespace platform {

DirectoryEnumeration::DirectoryEnumeration(const std::string &directory)
    : DirectoryEnumeration(AT_FDCWD, directory)
{
}

DirectoryEnumeration::DirectoryEnumeration(int at, const std::string &directory)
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
    // A read error ends the enumeration as quietly as the end of the directory.
    const dirent *entry = ::readdir(static_cast<DIR *>(dir_));
    if (!entry) {
        close();
        return false;
    }
    name = entry->d_name;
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
