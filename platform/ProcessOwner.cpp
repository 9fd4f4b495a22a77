#include "platform/ProcessOwner.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

std::string firstLineOf(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string bootId()
{
    return firstLineOf("/proc/sys/kernel/random/boot_id");
}

// The process's start time in clock ticks since boot (field 22 of its stat
// line); empty when there is no such process. The command name before it may
// hold blanks and parentheses, so the fields are counted from the last ")".
std::string startTimeOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos)
        return {};
    std::istringstream fields(line.substr(end + 1));
    std::string field;
    // State is field 3, start time field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return {};
    return field;
}

std::string ownerText(const std::string &boot, pid_t pid, const std::string &started)
{
    return boot + ':' + std::to_string(pid) + ':' + started;
}

} // namespace

std::string thisProcessOwner()
{
    const std::string boot = bootId();
    const std::string started = startTimeOf(getpid());
    if (boot.empty() || started.empty())
        return {};
    return ownerText(boot, getpid(), started);
}

bool ownerIsAnotherLiveProcess(const std::string &owner)
{
    const std::size_t first = owner.find(':');
    const std::size_t second = first == std::string::npos ? first : owner.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    const std::string boot = owner.substr(0, first);
    if (boot != bootId())
        return false;
    pid_t pid = 0;
    try {
        pid = pid_t(std::stol(owner.substr(first + 1, second - first - 1)));
    } catch (...) {
        return false;
    }
    if (pid <= 0 || pid == getpid())
        return false;
    const std::string started = startTimeOf(pid);
    return !started.empty() && owner == ownerText(boot, pid, started);
}

} // namespace platform
