#pragma once

#include "platform/FaultHook.h"

// Installs a fault hook for one scope, and takes it away however the scope
// ends: a failed assertion must not leave the next test running with it.
class HookScope {
public:
    explicit HookScope(platform::FaultHook *hook) { platform::setFaultHook(hook); }
    ~HookScope() { platform::setFaultHook(nullptr); }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;
};

// A hook that refuses the no-replace rename, as a file system without one
// does (some network shares): a ticked run then links and deletes, or, where
// `Hook` refuses links too, copies and deletes. The faults of `Hook` stay.
template <typename Hook = platform::FaultHook>
struct WithoutRenames : Hook {
    using Hook::Hook;
    bool renameNoReplace() override { return false; }
};
