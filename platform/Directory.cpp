#include "platform/Directory.h"

#include "platform/CopyContent.h"
#include "platform/Path.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

Directory::~Directory()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Directory::Directory(Directory &&other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Directory &Directory::operator=(Directory &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

Directory Directory::open(const std::string &path, std::error_code &ec)
{
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ec = {errno, std::generic_category()};
        return {};
    }
    ec.clear();
    // What copies learnt of this file system before is found out afresh: it
    // may be another one by now under the same device number.
    struct stat st;
    if (::fstat(fd, &st) == 0)
        copying::forgetDevice(st.st_dev);
    return Directory(fd, path);
}

std::string Directory::pathOf(const std::string &name) const
{
    return joinPath(path_, name);
}

} // namespace platform
