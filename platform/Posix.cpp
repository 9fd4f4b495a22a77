#include "platform/Posix.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

Fd::~Fd()
{
    reset();
}

Fd::Fd(Fd &&other) noexcept : fd_(other.release())
{
}

Fd &Fd::operator=(Fd &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void Fd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int Fd::release()
{
    return std::exchange(fd_, -1);
}

bool isReadOnlyFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool notSupported(int error)
{
    // ENOTSUP is EOPNOTSUPP on Linux, not everywhere.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

bool linkImpossible(int error)
{
    return error == EXDEV || error == EPERM || error == EMLINK || notSupported(error);
}

namespace {

// Reads up to `size` bytes at `offset`, fewer only at the end of the file.
std::error_code readAt(int fd, char *buffer, std::size_t size, off_t offset, std::size_t &got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, offset + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return {};
}

} // namespace

std::error_code sameBytes(int a, int b, bool prefix, bool &same)
{
    same = false;
    constexpr std::size_t kBlock = 1 << 20;
    const std::unique_ptr<char[]> left(new char[kBlock]), right(new char[kBlock]);
    for (off_t offset = 0;; offset += off_t(kBlock)) {
        std::size_t gotLeft = 0, gotRight = 0;
        if (auto ec = readAt(a, left.get(), kBlock, offset, gotLeft))
            return ec;
        if (auto ec = readAt(b, right.get(), kBlock, offset, gotRight))
            return ec;
        if (gotLeft > gotRight || std::memcmp(left.get(), right.get(), gotLeft) != 0)
            return {};
        if (gotLeft < kBlock) {
            same = prefix || gotLeft == gotRight;
            return {};
        }
    }
}

} // namespace platform::posix
