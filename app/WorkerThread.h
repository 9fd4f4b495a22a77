#pragma once

#include <functional>

// Runs `work` on a thread of its own and returns once it has ended, or
// throws what it threw; meanwhile this thread's event loop goes on (timers,
// repaints, a screen reader's questions, a request to close the window). The
// application's quit ends every event loop of this thread; the work goes on
// all the same, and is waited for.
void runOnWorkerThread(const std::function<void()> &work);
