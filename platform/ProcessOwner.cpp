#include "platform/ProcessOwner.h"

#include "platform/FaultHook.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

// What a small file of the system holds, read with a few system calls: the
// first run of a process asks for its owner text, and a stream's machinery
// would cost it most of a millisecond.
std::string contentsOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.size() > 65536)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return text;
}

std::string firstLineOf(const std::string &path)
{
    std::string text = contentsOf(path);
    text.resize(std::min(text.find('\n'), text.size()));
    return text;
}

// A part of an owner text: never holds the separator, and what cannot be a
// part reads as not told.
std::string part(std::string text)
{
    return text.find(':') == std::string::npos ? text : std::string();
}

// The machine's own id, the same at every boot; the second place is where
// older systems keep it. Container images and chroots often have neither.
std::string machineId()
{
    if (FaultHook *hook = faultHook(); hook && !hook->machineIdReadable())
        return {};
    std::string id = firstLineOf("/etc/machine-id");
    if (id.empty())
        id = firstLineOf("/var/lib/dbus/machine-id");
    return part(id);
}

std::string bootId()
{
    if (FaultHook *hook = faultHook(); hook && !hook->bootIdReadable())
        return {};
    return part(firstLineOf("/proc/sys/kernel/random/boot_id"));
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
    return part(text.substr(open + 1, close - open - 1));
}

// The process's start time in clock ticks since boot (field 22 of its stat
// line); empty when there is no such process. The command name before it may
// hold blanks and parentheses, so the fields are counted from the last ")".
std::string startTimeOf(pid_t pid)
{
    const std::string line = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos)
        return {};
    // State is field 3, start time field 22; blanks between them.
    std::size_t at = end + 1;
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        const std::size_t begin = line.find_first_not_of(" \n", at);
        if (begin == std::string::npos)
            return {};
        at = std::min(line.find_first_of(" \n", begin), line.size());
        field = line.substr(begin, at - begin);
    }
    return part(field);
}

// 128 random bits as hex, drawn once per process: a child made by fork gets
// a token of its own, not its parent's.
std::string processToken()
{
    static std::mutex mutex;
    static pid_t drawnFor = 0;
    static std::string token;
    const std::lock_guard lock(mutex);
    if (drawnFor == getpid())
        return token;
    std::array<std::uint8_t, 16> bits{};
    std::size_t got = 0;
    while (got < bits.size()) {
        const ssize_t n = ::getrandom(bits.data() + got, bits.size() - got, 0);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    if (got < bits.size()) {
        // No kernel randomness (a very old kernel, a seccomp filter): the
        // library's source, mixed with what makes this process unlike others.
        std::random_device device;
        std::seed_seq seed{device(), device(), unsigned(getpid()), unsigned(::time(nullptr)),
                           unsigned(reinterpret_cast<std::uintptr_t>(&got))};
        std::array<std::uint32_t, 4> words{};
        seed.generate(words.begin(), words.end());
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = std::uint8_t(words[i / 4] >> (8 * (i % 4)));
    }
    static const char digits[] = "0123456789abcdef";
    token.clear();
    for (const std::uint8_t b : bits) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    drawnFor = getpid();
    return token;
}

// The owner text: a tag for its form, then the fields, ":" between them.
// "owner2" is the form of the versions before the token: its texts stand in
// journals that an upgrade finds.
constexpr const char *kForm = "owner3";
constexpr const char *kFormWithoutToken = "owner2";

std::vector<std::string> splitAtColons(const std::string &owner)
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

std::string OwnerFields::text() const
{
    std::string out = kForm;
    for (const std::string *field : {&token, &machine, &boot, &space, &pid, &started})
        out += ':' + part(*field);
    return out;
}

std::optional<OwnerFields> OwnerFields::of(const std::string &owner)
{
    std::vector<std::string> fields = splitAtColons(owner);
    if (fields.size() == 6 && fields[0] == kFormWithoutToken)
        fields.insert(fields.begin() + 1, std::string());
    if (fields.size() != 7 || (fields[0] != kForm && fields[0] != kFormWithoutToken))
        return std::nullopt;
    return OwnerFields{fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}

OwnerFields thisProcessOwnerFields()
{
    return {processToken(), machineId(), bootId(), pidSpace(), std::to_string(getpid()), startTimeOf(getpid())};
}

std::string thisProcessOwner()
{
    // Nothing in it changes while the process lives, and reading it costs a
    // run a few files of /proc: read once. The tests' hook, which hides
    // parts of it, is asked each time.
    if (faultHook())
        return thisProcessOwnerFields().text();
    static std::mutex mutex;
    static pid_t readFor = 0;
    static std::string owner;
    const std::lock_guard lock(mutex);
    if (readFor != getpid()) {
        owner = thisProcessOwnerFields().text();
        readFor = getpid();
    }
    return owner;
}

OwnerState ownerState(const std::string &owner)
{
    const std::optional<OwnerFields> fields = OwnerFields::of(owner);
    if (!fields)
        return OwnerState::Unknown;
    if (!fields->token.empty() && fields->token == processToken())
        return OwnerState::ThisProcess;
    // A boot id is drawn at random at every boot: the same one means the same
    // running system, whether or not it has a machine id.
    const std::string boot = bootId();
    if (fields->boot.empty() || boot.empty())
        return OwnerState::Unknown;
    if (fields->boot != boot) {
        // Every process of an earlier boot of this machine has ended; a boot
        // of a machine that cannot be named proves nothing.
        const std::string machine = machineId();
        return !machine.empty() && fields->machine == machine ? OwnerState::Dead : OwnerState::Unknown;
    }
    const std::string space = pidSpace();
    if (space.empty() || fields->space != space || !isNumber(fields->pid) || fields->started.empty())
        return OwnerState::Unknown;
    const pid_t pid = pid_t(std::stol(fields->pid));
    if (pid <= 0)
        return OwnerState::Unknown;
    const std::string started = startTimeOf(pid);
    if (started.empty() || started != fields->started)
        return OwnerState::Dead;
    return pid == getpid() ? OwnerState::ThisProcess : OwnerState::Alive;
}

} // namespace platform
