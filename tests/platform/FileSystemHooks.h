#pragma once

#include "platform/FaultHook.h"

#include <functional>
#include <string>
#include <system_error>

#include <sys/stat.h>

// Fault seams shared by the tests of the file primitives.
namespace filesystemhooks {

class HookGuard {
public:
    explicit HookGuard(platform::FaultHook *hook) { platform::setFaultHook(hook); }
    ~HookGuard() { platform::setFaultHook(nullptr); }
    HookGuard(const HookGuard &) = delete;
    HookGuard &operator=(const HookGuard &) = delete;
};

// The ways a copy that must not replace anything can give its file the new
// name, each taken alone by hiding what the file system has beyond it.
enum class Way {
    Unnamed,      // a file without a name, then linked
    RenameNoReplace, // the temporary name, renamed with RENAME_NOREPLACE
    LinkTemporary,   // the temporary name, linked, then removed
    InPlace,         // the new name itself, created exclusively (FAT, exFAT)
};

inline const char *wayName(Way way)
{
    switch (way) {
    case Way::Unnamed:
        return "unnamed file";
    case Way::RenameNoReplace:
        return "rename without replace";
    case Way::LinkTemporary:
        return "link of the temporary name";
    case Way::InPlace:
        return "in place";
    }
    return "?";
}

constexpr Way kAllWays[] = {Way::Unnamed, Way::RenameNoReplace, Way::LinkTemporary, Way::InPlace};

// Forces one way, and lets a test act in the middle of a copy: `whileWriting`
// runs after the first block of the copy is written, before it gets its name.
struct Forced : platform::FaultHook {
    explicit Forced(Way way) : way(way) {}
    bool unnamedTemporaryFiles() override { return way == Way::Unnamed; }
    bool renameNoReplace() override { return way == Way::RenameNoReplace; }
    bool hardLinks() override { return way == Way::LinkTemporary; }
    std::error_code afterWrite(std::uint64_t bytes) override
    {
        if (whileWriting && !done) {
            done = true;
            whileWriting();
        }
        return failWrite ? failWrite : FaultHook::afterWrite(bytes);
    }
    Way way;
    std::function<void()> whileWriting;
    bool done = false;
    std::error_code failWrite;
};

inline std::error_code errnoCode(int e)
{
    return {e, std::generic_category()};
}

} // namespace filesystemhooks
