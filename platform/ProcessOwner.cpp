#include "platform/ProcessOwner.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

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

// The machine's own id, the same at every boot; the second place is where
// older systems keep it.
std::string machineId()
{
    std::string id = firstLineOf("/etc/machine-id");
    if (id.empty())
        id = firstLineOf("/var/lib/dbus/machine-id");
    return id;
}

std::string bootId()
{
    return firstLineOf("/proc/sys/kernel/random/boot_id");
}

// The number of this process's process-number space ("pid:[4026531836]"
// reads as 4026531836): a process number means something only inside it.
std::string pidSpace()
{
    char link[64];
    const ssize_t size = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    if (size <= 0)
        return {};
    const std::string text(link, std::size_t(size));
    const std::size_t open = text.find('['), close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1)
        return {};
    return text.substr(open + 1, close - open - 1);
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

// The owner text: a tag for its form, then the fields, ":" between them.
constexpr const char *kForm = "owner2";
constexpr std::size_t kFields = 6;

std::vector<std::string> fieldsOf(const std::string &owner)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = owner.find(':', from);
        fields.push_back(owner.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos)
            return fields;
        from = colon + 1;
    }
}

bool isNumber(const std::string &text)
{
    return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string thisProcessOwner()
{
    const std::string machine = machineId(), boot = bootId(), space = pidSpace();
    const std::string started = startTimeOf(getpid());
    for (const std::string *field : {&machine, &boot, &space, &started})
        if (field->empty() || field->find(':') != std::string::npos)
            return {};
    return std::string(kForm) + ':' + machine + ':' + boot + ':' + space + ':' + std::to_string(getpid()) + ':'
           + started;
}

OwnerState ownerState(const std::string &owner)
{
    const std::vector<std::string> fields = fieldsOf(owner);
    if (fields.size() != kFields || fields[0] != kForm || !isNumber(fields[4]))
        return OwnerState::Unknown;
    const std::string machine = machineId();
    if (machine.empty() || fields[1] != machine)
        return OwnerState::Unknown;
    // Every process of an earlier boot of this machine has ended.
    const std::string boot = bootId();
    if (boot.empty())
        return OwnerState::Unknown;
    if (fields[2] != boot)
        return OwnerState::Dead;
    const std::string space = pidSpace();
    if (space.empty() || fields[3] != space)
        return OwnerState::Unknown;
    const pid_t pid = pid_t(std::stol(fields[4]));
    if (pid <= 0)
        return OwnerState::Unknown;
    const std::string started = startTimeOf(pid);
    if (started.empty() || started != fields[5])
        return OwnerState::Dead;
    return pid == getpid() ? OwnerState::ThisProcess : OwnerState::Alive;
}

} // namespace platform
