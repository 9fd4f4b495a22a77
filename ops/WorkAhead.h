#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ops {

// Jobs done by worker threads ahead of the one thread that hands them on and
// takes their outcomes, strictly in the order it handed them on: what the
// outcomes are told to (a journal, a progress window) hears them as if the
// jobs had been done one after another on that thread. A job is a slot of
// the caller's own table of `window` slots (job n in slot n % window), filled
// before it is handed on and read once it is done; at most `window` jobs are
// out at a time. Jobs are begun in the order they were handed on.
//
// With no workers, a job is done on the calling thread when its outcome is
// first waited for, so that nothing runs ahead at all.
//
// Only the thread that made it calls the members, but for stopRequested(),
// which a job may ask at any time to cut itself short.
class WorkAhead {
public:
    using Work = std::function<void(std::size_t slot)>;

    WorkAhead(std::size_t workers, std::size_t window, Work work);
    // Stops (see stop()) and waits for the workers to leave: jobs done and
    // not taken are the caller's to undo before this.
    ~WorkAhead();
    WorkAhead(const WorkAhead &) = delete;
    WorkAhead &operator=(const WorkAhead &) = delete;

    std::size_t window() const { return state_.size(); }
    // The slot of the next job to hand on, and whether one may be handed on
    // now (fewer than `window` are out, and no stop was asked for).
    std::size_t nextSlot() const { return handed_ % window(); }
    bool room() const { return handed_ - taken_ < window() && !stopRequested(); }
    // Hands on the job whose slot nextSlot() was filled.
    void hand();
    // Whether any job is out (handed on, not taken).
    bool pending() const { return taken_ < handed_; }
    // The slot of the oldest job out.
    std::size_t oldestSlot() const { return taken_ % window(); }
    // Waits at most `patience` for the oldest job out to be done; true once
    // it is. Without workers it is done here and now.
    bool waitOldest(std::chrono::milliseconds patience);
    // The oldest job's outcome was read: its slot may be filled again.
    void take();

    // No job is begun any more; waits for the jobs being done. Returns, in
    // the order they were handed on, the slots of the jobs out that were
    // done (not those never begun), which are no longer out: the caller
    // undoes what they did.
    std::vector<std::size_t> stop();
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

private:
    enum class State : std::uint8_t { Free, Queued, Running, Done, Skipped };

    void serve();

    Work work_;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<std::size_t> queue_;
    std::vector<State> state_;
    std::atomic<bool> stop_{false};
    bool leave_ = false;
    std::size_t handed_ = 0, taken_ = 0;
    std::vector<std::thread> workers_;
};

} // namespace ops
