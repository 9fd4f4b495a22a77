#include "platform/CopyContent.h"

#include "platform/CopyAttributes.h"
#include "platform/FaultHook.h"
#include "platform/Posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::copying {

using posix::lastError;

DeviceLacks noClone, noRenameNoReplace, noHardLinks, noExchange;

void forgetDevice(dev_t device)
{
    for (DeviceLacks *lack : {&noClone, &noRenameNoReplace, &noHardLinks, &noExchange})
        lack->forget(device);
}

namespace {

constexpr std::size_t kChunk = 1 << 20;

// Whether the kernel lets this process link a descriptor itself
// (AT_EMPTY_PATH); where it does not, the link goes through /proc.
std::atomic<bool> g_emptyPathRefused{false};

std::error_code afterWrite(std::uint64_t bytesSoFar, std::uint64_t bytesInAll, const CopyProgress *progress)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->afterWrite(bytesSoFar))
            return ec;
    if (progress && *progress && !(*progress)(bytesSoFar, std::max(bytesSoFar, bytesInAll)))
        return std::make_error_code(std::errc::operation_canceled);
    return {};
}

// Bytes [start, end) of `in` to the same place in `out`; an `end` below zero
// means up to the end of the file, whatever size it claims. By the kernel
// where it can, else through a buffer.
class SpanCopier {
public:
    SpanCopier(int in, int out, std::uint64_t size, const CopyProgress *progress)
        : in_(in), out_(out), size_(size), progress_(progress)
    {
    }

    std::error_code copy(off_t start, off_t end)
    {
        off_t inAt = start, outAt = start;
        while (end < 0 || inAt < end) {
            const std::size_t want = end < 0 ? kChunk : std::size_t(std::min<off_t>(end - inAt, kChunk));
            ssize_t n;
            if (kernel_) {
                n = ::copy_file_range(in_, &inAt, out_, &outAt, want, 0);
                if (n < 0 && (errno == EXDEV || posix::notSupported(errno))) {
                    kernel_ = false;
                    continue;
                }
                // Files that claim no size yet have content (those of /proc)
                // give nothing to the kernel's copy; they are read instead.
                if (n == 0 && end < 0 && copied_ == 0) {
                    kernel_ = false;
                    continue;
                }
            } else {
                n = readWrite(inAt, outAt, want);
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return lastError();
            }
            if (n == 0)
                break;
            copied_ += std::uint64_t(n);
            if (auto ec = afterWrite(copied_, size_, progress_))
                return ec;
        }
        return {};
    }

    std::uint64_t copied() const { return copied_; }

private:
    ssize_t readWrite(off_t &inAt, off_t &outAt, std::size_t want)
    {
        if (!buffer_)
            buffer_.reset(new char[kChunk]);
        const ssize_t n = ::pread(in_, buffer_.get(), want, inAt);
        if (n <= 0)
            return n;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out_, buffer_.get() + done, std::size_t(n - done), outAt + done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            done += w;
        }
        inAt += n;
        outAt += n;
        return n;
    }

    int in_, out_;
    std::uint64_t size_;
    const CopyProgress *progress_;
    bool kernel_ = true;
    std::uint64_t copied_ = 0;
    std::unique_ptr<char[]> buffer_;
};

// Only the data between the holes, then the length: the holes stay holes.
std::error_code copySparse(int in, int out, off_t size, SpanCopier &copier)
{
    off_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) // nothing but a hole up to the end
                break;
            return lastError();
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return lastError();
        hole = std::min(hole, size);
        if (auto ec = copier.copy(data, hole))
            return ec;
        at = hole;
    }
    if (::ftruncate(out, size) != 0)
        return lastError();
    return {};
}

std::error_code copyData(int in, int out, const struct stat &source, const CopyProgress *progress)
{
    if (!noClone.at(source.st_dev)) {
        if (::ioctl(out, FICLONE, in) == 0)
            return afterWrite(std::uint64_t(source.st_size), std::uint64_t(source.st_size), progress);
        if (errno == ENOTTY || posix::notSupported(errno))
            noClone.set(source.st_dev);
    }
    SpanCopier copier(in, out, std::uint64_t(std::max<off_t>(source.st_size, 0)), progress);
    // Fewer blocks than the size needs: there are holes to look for. A file
    // without any is copied without the two seeks per stretch of data.
    const bool sparse = source.st_size > 0 && source.st_blocks * 512 < source.st_size;
    if (sparse) {
        const std::error_code ec = copySparse(in, out, source.st_size, copier);
        // A file system that cannot tell where its holes are.
        if (ec != std::errc::invalid_argument)
            return ec;
        if (::ftruncate(out, 0) != 0)
            return lastError();
    }
    // The size the source had when it was opened, which is what its stamp
    // says was copied; a file that claims none is copied to its end.
    return copier.copy(0, source.st_size > 0 ? source.st_size : -1);
}

} // namespace

std::error_code linkUnnamedFile(int fd, int at, const std::string &name)
{
    if (!g_emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", at, name.c_str(), AT_EMPTY_PATH) == 0)
            return {};
        // The kernel's way of saying "not for you"; anything else is the answer.
        if (errno != ENOENT)
            return lastError();
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, at, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        g_emptyPathRefused.store(true, std::memory_order_relaxed);
        return {};
    }
    return lastError();
}

std::error_code writeCopy(int in, int out, const struct stat &source, Flush flush, const CopyProgress *progress)
{
    if (auto ec = copyData(in, out, source, progress))
        return ec;
    // Only a request to begin writing back; whether the data arrive is for
    // syncDirectory to make sure of, so its outcome changes nothing here.
    if (flush == Flush::Start)
        (void)::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (auto ec = copyExtendedAttributes(in, out))
        return ec;
    mode_t mode;
    if (auto ec = copyMode(source, out, mode))
        return ec;
    if (::fchmod(out, mode) != 0)
        return lastError();
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(out, times) != 0)
        return lastError();
    return {};
}

} // namespace platform::copying
