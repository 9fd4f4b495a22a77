#include "platform/CopyAttributes.h"

#include "platform/Posix.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform::copying {

using posix::lastError;

namespace {

bool copiedAttribute(std::string_view name)
{
    return name.starts_with("user.") || name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

// What the target's file system or the user's rights do not allow: left out,
// as a copy by hand would leave it out.
bool notAllowed(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

// Reads into `buffer` through `get(data, size)`, growing it while the value
// grows between asking for its size and reading it.
template <typename Get> ssize_t readGrowing(std::vector<char> &buffer, Get get)
{
    for (;;) {
        const ssize_t n = get(buffer.data(), buffer.size());
        if (n >= 0 || errno != ERANGE)
            return n;
        const ssize_t needed = get(nullptr, 0);
        if (needed < 0)
            return needed;
        buffer.resize(std::size_t(needed) + 1);
    }
}

} // namespace

std::error_code copyExtendedAttributes(int in, int out)
{
    // Most files have none: one call with a small buffer finds that out.
    std::vector<char> names(256);
    const ssize_t length =
        readGrowing(names, [in](char *data, std::size_t size) { return ::flistxattr(in, data, size); });
    if (length < 0)
        return notAllowed(errno) ? std::error_code() : lastError();

    std::vector<char> value(256);
    for (ssize_t at = 0; at < length;) {
        const std::string_view name(names.data() + at);
        at += ssize_t(name.size()) + 1;
        if (!copiedAttribute(name))
            continue;
        const ssize_t size = readGrowing(value, [in, &name](char *data, std::size_t size) {
            return ::fgetxattr(in, name.data(), data, size);
        });
        if (size < 0) {
            if (errno == ENODATA || notAllowed(errno)) // removed since it was listed, or not ours to read
                continue;
            return lastError();
        }
        if (::fsetxattr(out, name.data(), value.data(), std::size_t(size), 0) != 0 && !notAllowed(errno))
            return lastError();
    }
    return {};
}

std::error_code copyMode(const struct stat &source, int out, mode_t &mode)
{
    mode = source.st_mode & 07777;
    if ((mode & (S_ISUID | S_ISGID)) == 0)
        return {};
    struct stat copy;
    if (::fstat(out, &copy) != 0)
        return lastError();
    if (copy.st_uid != source.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (copy.st_gid != source.st_gid)
        mode &= ~mode_t(S_ISGID);
    return {};
}

} // namespace platform::copying
