/*
 * Reads a file's device and inode number, through stat or lstat as the Links choice says, or
 * straight from a status already held.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace platform {

std::optional<FileIdentity> identityOf(const std::string &path, Links links)
{
    struct stat st;
    const int result = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (result != 0)
        return std::nullopt;
    return identityOf(st);
}

FileIdentity identityOf(const struct stat &status)
{
    return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)};
}

} // namespace platform
