/*
 * Path helpers that join, split and anchor paths as plain strings without touching the disk, plus
 * a few that ask the system about the working directory and about directories. absolutePath builds
 * on currentDirectory and joinPath, and both directory checks use stat, which follows symbolic
 * links.
 */
#include "platform/Path.h"

#include "platform/Posix.h"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string joinPath(const std::string &directory, const std::string &name)
{
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + '/' + name;
}

std::string parentDirectory(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A name at the root such as "/a" has its slash at 0 and gets "/" rather than an empty string;
    // "a/b/c" gives "a/b".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string currentDirectory()
{
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        // A buffer that is too small fails with ERANGE and is doubled (256, 512, 1024…) until the
        // name fits; any other failure, such as a removed directory, gives an empty result.
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::error_code setCurrentDirectory(const std::string &path)
{
    if (::chdir(path.c_str()) != 0)
        return posix::lastError();
    return {};
}

std::string absolutePath(const std::string &path)
{
    if (path.empty() || path.front() == '/')
        return path;
    const std::string cwd = currentDirectory();
    if (cwd.empty())
        return {};
    return joinPath(cwd, path);
}

bool isDirectory(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameDirectory(const std::string &a, const std::string &b)
{
    struct stat first, second;
    if (a.empty() || b.empty() || ::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return S_ISDIR(first.st_mode) && S_ISDIR(second.st_mode) && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

} // namespace platform
