#include "platform/FileOps.h"

#include "platform/CopyContent.h"
#include "platform/FaultHook.h"
#include "platform/Path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using copying::Fd;
using copying::lastError;

namespace {

constexpr std::string_view kTemporarySuffix = ".namelot-tmp";

} // namespace

std::string copyTemporaryName(std::string_view base)
{
    if (1 + base.size() + kTemporarySuffix.size() <= NAME_MAX)
        return "." + std::string(base) + std::string(kTemporarySuffix);
    // Too long to hold the name: a hash of it (FNV-1a), which is all that
    // ties the temporary file to its new name.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : base) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "." + std::string(hex) + std::string(kTemporarySuffix);
}

bool isCopyTemporaryName(std::string_view name)
{
    return name.size() > 1 + kTemporarySuffix.size() && name.front() == '.' && name.ends_with(kTemporarySuffix);
}

std::error_code syncDirectory(const std::string &directory)
{
    if (FaultHook *hook = faultHook())
        if (auto ec = hook->beforeSync(directory))
            return ec;
    Fd fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok())
        return lastError();
    if (::syncfs(fd.get()) != 0)
        return lastError();
    return {};
}

std::error_code renameNoReplace(const std::string &from, const std::string &to)
{
    FaultHook *hook = faultHook();
    if (!hook || hook->renameNoReplace()) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        const int error = errno;
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
            return {error, std::generic_category()};
    }
    // A link fails on a taken name just as the rename does. Should the removal
    // of `from` then fail, the file keeps both names: nothing is lost.
    if (hook && !hook->hardLinks())
        return std::make_error_code(std::errc::operation_not_supported);
    if (::link(from.c_str(), to.c_str()) != 0)
        return {errno, std::generic_category()};
    if (::unlink(from.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

} // namespace platform
