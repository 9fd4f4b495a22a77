#pragma once

#include <system_error>

struct stat;

// The small rules that the POSIX implementation files of platform/ share,
// each written once here: for those files, not for the callers of
// platform/. It includes no system header, so that a contract header may
// hold a descriptor without showing the system's declarations above it.
namespace platform::posix {

// errno, as the error code every function of platform/ reports.
std::error_code lastError();

// A file descriptor, closed in exactly one place: when it is reset, moved
// over, or goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(Fd &&other) noexcept;
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes the one held, if any, and holds `fd`.
    void reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int release();

private:
    int fd_;
};

// A regular file without its owner's write bit: read-only, as a delete and a
// copy over it refuse it (root included, which the kernel would let write).
bool isReadOnlyFile(const struct stat &st);

// Whether a call's `error` says that this kernel or this file system lacks
// the call or the flag it was given, so that another way is to be taken.
bool notSupported(int error);
// Whether a link's `error` says that no link can be made there, where a copy
// can: another file system, none with hard links (FAT, exFAT), or a file
// with as many names as it may have.
bool linkImpossible(int error);

// Whether the open file `a` holds the bytes of the open file `b`: all of
// them, or with `prefix`, as many as `a` has. Read from the start, up to the
// first difference; the descriptors' own positions stay where they are (a
// copy may read on from one).
std::error_code sameBytes(int a, int b, bool prefix, bool &same);

} // namespace platform::posix
