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

// What a look at an entry tells beside its status.
struct Look {
    // The file system refuses to rename, link or remove it whatever its mode
    // says (immutable or append-only, chattr's +i and +a).
    bool sealed = false;
    // The mount it lies on; 0 where the kernel does not tell. Two folders of
    // one disk mounted twice (a bind mount) have one device and two mounts,
    // and nothing is renamed or linked from one to the other.
    unsigned long long mount = 0;
};

// fstatat's look at `name` relative to `at` (`flags` as fstatat's), made
// through statx where the kernel has it, so that `look` is told the rest
// (left as it is elsewhere). 0, or -1 with errno set.
int lookAt(int at, const char *name, int flags, struct stat &st, Look *look = nullptr);

// A regular file without its owner's write bit, or sealed: read-only, as a
// delete and a copy over it refuse it (root included, which the kernel
// would let write).
bool isReadOnlyFile(const struct stat &st, bool sealed = false);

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
