#include "platform/FileOps.h"

#include "platform/FaultHook.h"
#include "platform/Posix.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

using posix::Fd;
using posix::lastError;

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
        if (!posix::notSupported(errno))
            return lastError();
    }
    // A link fails on a taken name just as the rename does. Should the removal
    // of `from` then fail, the file keeps both names: nothing is lost.
    if (hook && !hook->hardLinks())
        return std::make_error_code(std::errc::operation_not_supported);
    if (::link(from.c_str(), to.c_str()) != 0)
        return lastError();
    if (::unlink(from.c_str()) != 0)
        return lastError();
    return {};
}

} // namespace platform
