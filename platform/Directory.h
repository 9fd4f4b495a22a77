#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/FileIdentity.h"
#include "platform/Posix.h"

namespace platform {

// An open directory, the place a run works in: names handed to the functions
// that take a Directory are resolved against it, not against the working
// directory, and the path is looked up once instead of once per file. Moving
// the directory after it was opened does not change what the names reach.
class Directory {
public:
    Directory() = default;

    // Opens `path` (relative ones against the working directory; empty means
    // the working directory itself). Fails with the error of the open: ENOENT
    // (2), ENOTDIR (3), EACCES (5), ELOOP, ENAMETOOLONG; `ec` is cleared on
    // success. A directory that failed to open stays closed.
    static Directory open(const std::string &path, std::error_code &ec);

    bool isOpen() const { return fd_.ok(); }
    // The same directory once more, through a descriptor of its own.
    Directory duplicate() const;
    // The directory `sub` below this one (resolved against it; "." is this
    // one again), opened as open() opens.
    Directory below(const std::string &sub, std::error_code &ec) const;
    int fd() const { return fd_.get(); }
    // The path it was opened by, as given; for messages and the fault seam.
    const std::string &path() const { return path_; }
    // `name` joined to that path.
    std::string pathOf(const std::string &name) const;
    // The identity of the directory opened (none while closed): a folder put
    // in its place since, or a link there, has another.
    std::optional<FileIdentity> identity() const;

private:
    Directory(posix::Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    posix::Fd fd_;
    std::string path_;
};

} // namespace platform
