/*
 * Keeps the one process-wide hook in an atomic pointer, null until set.
 */
#include "platform/FaultHook.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<FaultHook *> g_hook{nullptr};

} // namespace

void setFaultHook(FaultHook *hook)
{
    g_hook.store(hook);
}

FaultHook *faultHook()
{
    return g_hook.load();
}

} // namespace platform
