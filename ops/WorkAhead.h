#pragma once

#include "platform/PooledThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

    // The workers worth having on this machine: both cores of two, up to
    // four; at least two, so that one job waiting (on a slow disk, a lock
    // of the file system) does not hold up the rest.
    static std::size_t workersHere();

    std::size_t window() const { return window_; }
    // The slot of the next job to hand on, and whether one may be handed on
    // now (fewer than `window` are out, and no stop was asked for).
    std::size_t nextSlot() const { return handed_.load() % window(); }
    bool room() const { return handed_.load() - taken_ < window() && !stopRequested(); }
    // Hands on the job whose slot nextSlot() was filled. Workers that sleep
    // begin it once woken: by wake(), or by the first wait for an outcome.
    void hand();
    // Wakes the sleeping workers for the jobs handed on: once for a batch,
    // not once a job, where a worker would do each job faster than the next
    // is handed on, and sleep, and be woken again.
    void wake();
    // Whether any job is out (handed on, not taken).
    bool pending() const { return taken_ < handed_.load(); }
    // The slot of the oldest job out.
    std::size_t oldestSlot() const { return taken_ % window(); }
    // Waits at most `patience` for the oldest job out to be done; true once
    // it is. Without workers it is done here and now. Where it has to sleep,
    // it sleeps until a few jobs are done, not only the oldest: the thread
    // that takes the outcomes is woken once for those few, not once a job.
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

    // How many jobs a sleeping taker waits for.
    static constexpr std::size_t kWakeEvery = 16;

    State stateOf(std::size_t slot) const { return state_[slot].load(); }
    bool done(std::size_t job) const { return stateOf(job % window_) == State::Done; }
    // The jobs the taker waits for, the oldest out and a later one, are done.
    bool wakeable() const { return done(wakeFirst_.load()) && done(wakeLast_.load()); }
    void serve();
    void begin(std::size_t job);
    // The workers leave once their jobs are done.
    void leave();

    Work work_;
    // Each job's state, and the counts of jobs handed on, begun and taken.
    // Handing a job on, beginning it and seeing it done take no lock: the
    // locks below are for sleeping threads only, and a file's making costs
    // a few system calls, which a lock that sleeps and wakes per job would
    // double.
    std::unique_ptr<std::atomic<State>[]> state_;
    std::size_t window_;
    std::atomic<std::size_t> handed_{0}, begun_{0};
    std::size_t taken_ = 0;
    std::atomic<bool> stop_{false};
    // Workers with nothing to do, and whether the handing thread waits.
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::atomic<int> idle_{0};
    std::atomic<bool> waiting_{false};
    std::atomic<std::size_t> wakeFirst_{0}, wakeLast_{0};
    bool leave_ = false;
    std::vector<platform::PooledThread> workers_;
};

} // namespace ops
