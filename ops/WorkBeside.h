#pragma once

#include "platform/PooledThread.h"

#include <exception>
#include <functional>
#include <optional>

namespace ops {

// A piece of the run's work done beside the run's own (the directory's
// read, the journal's plan, a flush that only waits for the disk): on a
// thread of its own where it is worth one, or else here, in the
// constructor. Either way the same work runs, and wait() is where its end
// is met: it returns once the work has ended and throws what the work
// threw. A machine that gives no thread gets the work done here.
class WorkBeside {
public:
    enum class Where {
        Beside, // on another thread, where one can be had
        Here,   // on the calling thread, now: not worth handing over
    };

    explicit WorkBeside(std::function<void()> work, Where where = Where::Beside);
    // Waits for the work; what it threw is let go.
    ~WorkBeside();
    WorkBeside(const WorkBeside &) = delete;
    WorkBeside &operator=(const WorkBeside &) = delete;

    // Returns once the work has ended; throws, once, what it threw.
    void wait();

private:
    void runCaught();

    std::function<void()> work_;
    std::optional<platform::PooledThread> thread_;
    std::exception_ptr failure_;
};

} // namespace ops
