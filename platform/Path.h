#pragma once

#include <string>
#include <system_error>

// Paths as the rest of the program builds them: byte strings, "/" the only
// separator, nothing normalised. Every place that joins, splits or anchors a
// path goes through here, so that they all agree on the corner cases (an
// empty directory, a name at the root, a removed working directory).
namespace platform {

// `name` in `directory`: the name alone when the directory is empty, one "/"
// between them otherwise.
std::string joinPath(const std::string &directory, const std::string &name);
// The directory part of `path`: "." for a bare name, "/" for a name at the root.
std::string parentDirectory(const std::string &path);
// The last component of `path`: everything after its last "/" (empty when
// the path ends in one).
std::string baseName(const std::string &path);

// The working directory; empty when it cannot be named (it was removed).
std::string currentDirectory();
std::error_code setCurrentDirectory(const std::string &path);

// `path` made absolute against the working directory. Empty when `path` is
// empty, or relative while the working directory cannot be named: a relative
// path then has no place to stand, and joining it to "" would turn "." into
// the root directory.
std::string absolutePath(const std::string &path);

// Whether `path` is a directory, following symbolic links: a link to a
// directory is one. False also when `path` is missing or cannot be examined.
bool isDirectory(const std::string &path);

// Whether `a` and `b` name one directory, however each is spelt (relative to
// the working directory, through symbolic links, "." and ".." in them): the
// same device and inode number. False when either is not a directory.
bool sameDirectory(const std::string &a, const std::string &b);

} // namespace platform
