#pragma once

#include <functional>
#include <memory>

namespace platform {

// Work on a thread of its own, as a std::thread does it, but on a thread
// that earlier work left parked instead of ending: starting a thread costs
// this process a few hundred microseconds (its stack is mapped and touched
// afresh, its first allocation sets up a heap of its own), which is more
// than a short run takes for its whole look. The threads are as many as
// were ever at work at once; they wait for work until the program ends.
//
// Work that throws ends the program, as on a std::thread. The destructor
// waits for work not yet joined.
class PooledThread {
public:
    PooledThread() = default;
    // Throws std::system_error where no thread can be had.
    explicit PooledThread(std::function<void()> work);
    PooledThread(PooledThread &&) noexcept;
    PooledThread &operator=(PooledThread &&) noexcept;
    ~PooledThread();

    bool joinable() const { return task_ != nullptr; }
    // Returns once the work has ended and let go of what it held.
    void join();

    struct Task;

private:
    std::shared_ptr<Task> task_;
};

} // namespace platform
