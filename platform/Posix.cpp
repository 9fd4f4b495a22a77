/*
 * Small POSIX helpers for the platform files: errno as an error code, an owning descriptor, a stat
 * made through statx with extra details, error classification and a block-by-block comparison of
 * two open files.
 */
#include "platform/Posix.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    // Negative means nothing is held, so an empty Fd closes nothing.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int Fd::release()
{
    return std::exchange(fd_, -1);
}

bool isReadOnlyFile(const struct stat &st, bool sealed)
{
    // Mode 0444 is read-only; 0644 is read-only only when sealed; a directory never is.
    return S_ISREG(st.st_mode) && ((st.st_mode & S_IWUSR) == 0 || sealed);
}

int lookAt(int at, const char *name, int flags, struct stat &st, Look *look)
{
#ifndef STATX_MNT_ID
    constexpr unsigned kMountId = 0x1000U;
#else
    constexpr unsigned kMountId = STATX_MNT_ID;
#endif
    struct statx x;
    // The mount id is requested only when the caller wants a Look.
    const unsigned mask = STATX_BASIC_STATS | (look ? kMountId : 0U);
    if (::statx(at, name, flags | AT_STATX_SYNC_AS_STAT, mask, &x) != 0) {
        // Only a kernel without statx falls back to fstatat, which leaves `look` untouched; any
        // other failure returns -1 with statx's errno.
        if (errno != ENOSYS)
            return -1;
        return ::fstatat(at, name, &st, flags);
    }
    // Fields that statx does not fill stay zero.
    st = {};
    st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    st.st_ino = ino_t(x.stx_ino);
    st.st_mode = mode_t(x.stx_mode);
    st.st_nlink = nlink_t(x.stx_nlink);
    st.st_uid = x.stx_uid;
    st.st_gid = x.stx_gid;
    st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    st.st_size = off_t(x.stx_size);
    st.st_blksize = blksize_t(x.stx_blksize);
    st.st_blocks = blkcnt_t(x.stx_blocks);
    st.st_atim = {time_t(x.stx_atime.tv_sec), long(x.stx_atime.tv_nsec)};
    st.st_mtim = {time_t(x.stx_mtime.tv_sec), long(x.stx_mtime.tv_nsec)};
    st.st_ctim = {time_t(x.stx_ctime.tv_sec), long(x.stx_ctime.tv_nsec)};
    if (look) {
        look->sealed = (x.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
        // The kernel sets the bit in stx_mask only when it filled the mount id; otherwise the
        // result is 0.
        look->mount = (x.stx_mask & kMountId) ? (unsigned long long)(x.stx_mnt_id) : 0;
    }
    return 0;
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
        // An interrupted read is retried; a zero-byte read means end of file and gives a short
        // count.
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
        // Left holding more bytes than right in a block, or any differing byte, means the files
        // differ.
        if (gotLeft > gotRight || std::memcmp(left.get(), right.get(), gotLeft) != 0)
            return {};
        // A short left read is the end of `a`. For example, with 10 and 12 bytes the result is the
        // same only with `prefix`. Files of exactly one block go round once more and end on two
        // empty reads.
        if (gotLeft < kBlock) {
            same = prefix || gotLeft == gotRight;
            return {};
        }
    }
}

} // namespace platform::posix
