#include "platform/DirectoryEnumeration.h"

#include <cerrno>

#include <dirent.h>

namespace platform {

DirectoryEnumeration::DirectoryEnumeration(const std::string &directory)
    : dir_(opendir(directory.c_str()))
{
    if (!dir_)
        error_ = {errno, std::generic_category()};
}

DirectoryEnumeration::~DirectoryEnumeration()
{
    close();
}

bool DirectoryEnumeration::next(std::string_view &name)
{
    if (!dir_)
        return false;
    // A read error ends the enumeration as quietly as the end of the directory.
    const dirent *entry = readdir(static_cast<DIR *>(dir_));
    if (!entry) {
        close();
        return false;
    }
    name = entry->d_name;
    return true;
}

void DirectoryEnumeration::close()
{
    if (dir_) {
        closedir(static_cast<DIR *>(dir_));
        dir_ = nullptr;
    }
}

} // namespace platform
