#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct stat;

namespace platform {

// Which file a name leads to: the device that holds it and its number there.
// Every name of one file (hard links, other spellings of a path, a symbolic
// link when followed) gives the same identity. It says nothing of content: a
// file changed in place keeps its identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

// Whether a symbolic link stands for itself or for the file it leads to.
enum class Links { Follow, NoFollow };

// The identity of the entry at `path` (Links::NoFollow) or of the file it
// leads to (Links::Follow); none when it cannot be looked up.
std::optional<FileIdentity> identityOf(const std::string &path, Links links);
// The identity of the file whose status the caller already holds.
FileIdentity identityOf(const struct stat &status);

} // namespace platform

template <> struct std::hash<platform::FileIdentity> {
    std::size_t operator()(const platform::FileIdentity &id) const noexcept
    {
        return std::hash<std::uint64_t>()(id.inode * 1000003u ^ id.device);
    }
};
