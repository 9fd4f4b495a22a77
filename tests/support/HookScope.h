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
