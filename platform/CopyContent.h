#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>

#include <sys/types.h>

#include "platform/CopyFile.h"

struct stat;

// The parts of a copy that do not depend on how the copy gets its name: for
// CopyFile.cpp (and Directory::open, which has what was learnt of its file
// system forgotten), not for the callers of platform/.
namespace platform::copying {

// A file system (by device) found to lack something, so that a run of copies
// there does not try it again for every file. Only one device is kept: a
// run works in one directory. Should a device number be reused by another
// file system since, the copies there take a slower way (or, for want of
// links, write in place) but never replace anything: Directory::open forgets
// what was learnt of its device.
class DeviceLacks {
public:
    bool at(dev_t device) const { return device_.load(std::memory_order_relaxed) == std::uint64_t(device); }
    void set(dev_t device) { device_.store(std::uint64_t(device), std::memory_order_relaxed); }
    void forget(dev_t device)
    {
        std::uint64_t expected = std::uint64_t(device);
        device_.compare_exchange_strong(expected, kNone, std::memory_order_relaxed);
    }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    std::atomic<std::uint64_t> device_{kNone};
};

// What was learnt of file systems: no FICLONE (the old file's), no
// RENAME_NOREPLACE, no hard links, no RENAME_EXCHANGE (the new name's).
extern DeviceLacks noClone, noRenameNoReplace, noHardLinks, noExchange;
// Forgets all of it for one device: a new run finds out afresh.
void forgetDevice(dev_t device);

// Gives the unnamed file (O_TMPFILE) open on `fd` the name `name`, relative
// to `at`; fails with EEXIST when the name is taken, replacing nothing.
std::error_code linkUnnamedFile(int fd, int at, const std::string &name);

// Writes the content of the open regular file `in` (its fstat in `source`) to
// the empty file `out`, then its extended attributes, permission bits and
// times, in that order: the mode may take the write bit away, which setting
// attributes needs, and writing changes the modification time. Holes of a
// sparse source stay holes; a reflink shares the data where the file system
// can. Reports progress to the fault seam's afterWrite, then to `progress`.
std::error_code writeCopy(int in, int out, const struct stat &source, Flush flush,
                          const CopyProgress *progress = nullptr);

} // namespace platform::copying
