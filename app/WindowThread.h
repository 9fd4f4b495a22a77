#pragma once

#include <functional>

// Runs `call` on the thread that owns the windows and returns once it has
// run. Long work runs on a thread of its own; this is how it reaches a
// widget or a message box. On the windows' thread already, it simply calls.
void onWindowThread(const std::function<void()> &call);
