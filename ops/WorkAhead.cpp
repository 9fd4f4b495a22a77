/*
 * Runs numbered jobs ahead of a single consumer on a pool of worker threads, in a ring of window_
 * slots where job n uses slot n % window. The consumer hands jobs in order, waits for the oldest
 * one with waitOldest and frees its slot with take. Workers claim job numbers through begun_ and
 * run work_ on the slot. stop makes workers skip unbegun jobs, waits for those running and reports
 * the slots that finished. With no workers, the consumer runs each job itself.
 */
#include "ops/WorkAhead.h"

#include <algorithm>

namespace ops {

std::size_t WorkAhead::workersHere()
{
    // hardware_concurrency may report 0 when unknown: the clamp then gives 2, and a 16-core
    // machine still gets only 4.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}

WorkAhead::WorkAhead(std::size_t workers, std::size_t window, Work work)
    : work_(std::move(work)), window_(window == 0 ? 1 : window)
{
    state_ = std::make_unique<std::atomic<State>[]>(window_);
    for (std::size_t i = 0; i < window_; ++i)
        state_[i].store(State::Free);
    workers_.reserve(workers);
    try {
        for (std::size_t i = 0; i < workers; ++i)
            workers_.emplace_back([this] { serve(); });
    } catch (...) {
        // The workers already started leave before the caller hears of it.
        leave();
        throw;
    }
}

WorkAhead::~WorkAhead()
{
    // Stopping first lets workers skip the jobs not yet begun, so leave joins them after one job's
    // time at most.
    stop();
    leave();
}

void WorkAhead::leave()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a worker between its predicate check and its wait cannot miss
        // the notify.
        leave_ = true;
    }
    queued_.notify_all();
    for (platform::PooledThread &worker : workers_)
        worker.join();
}

void WorkAhead::hand()
{
    state_[nextSlot()].store(State::Queued);
    handed_.fetch_add(1);
}

void WorkAhead::wake()
{
    // A worker that found nothing to do sleeps; the others find the jobs as
    // they finish theirs.
    if (!workers_.empty() && idle_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.notify_all();
    }
}

bool WorkAhead::waitOldest(std::chrono::milliseconds patience)
{
    const std::size_t slot = oldestSlot();
    if (workers_.empty()) {
        // With no workers the caller runs the oldest job itself; one already Done or Skipped is
        // not run again.
        if (stateOf(slot) == State::Queued) {
            state_[slot].store(State::Running);
            work_(slot);
            state_[slot].store(State::Done);
        }
        return true;
    }
    if (stateOf(slot) == State::Done)
        return true;
    wake();
    // The range of jobs worth waking for runs from taken_ to taken_ + kWakeEvery - 1, capped at
    // the last handed: taken_ 10, handed 12 and kWakeEvery 4 give 10 to 11.
    const std::size_t handed = handed_.load();
    wakeFirst_.store(taken_);
    wakeLast_.store(std::min(taken_ + kWakeEvery, handed) - 1);
    std::unique_lock<std::mutex> lock(mutex_);
    // waiting_ tells finishing workers that a notify is wanted; they notify under the same mutex,
    // so none is lost.
    waiting_.store(true);
    finished_.wait_for(lock, patience, [&] { return wakeable(); });
    waiting_.store(false);
    // After a timeout this is false while the oldest job is still out.
    return stateOf(slot) == State::Done;
}

void WorkAhead::take()
{
    state_[oldestSlot()].store(State::Free);
    ++taken_;
}

std::vector<std::size_t> WorkAhead::stop()
{
    stop_.store(true);
    const std::size_t handed = handed_.load();
    // Every job out comes to an end: the workers skip the ones they begin
    // from now on.
    const auto ended = [&] {
        for (std::size_t job = taken_; job < handed; ++job)
            if (const State s = stateOf(job % window()); s != State::Done && s != State::Skipped)
                return false;
        return true;
    };
    // With no workers nothing else would end the queued jobs, so they are skipped here.
    if (workers_.empty()) {
        for (std::size_t job = taken_; job < handed; ++job)
            if (stateOf(job % window()) == State::Queued)
                state_[job % window()].store(State::Skipped);
    }
    // Rare, and over within one job's time: looked at now and then.
    while (!ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<std::size_t> done;
    // Afterwards taken_ equals handed and every slot is Free.
    for (; taken_ < handed; ++taken_) {
        const std::size_t slot = taken_ % window();
        if (stateOf(slot) == State::Done)
            done.push_back(slot);
        state_[slot].store(State::Free);
    }
    return done;
}

void WorkAhead::begin(std::size_t job)
{
    const std::size_t slot = job % window();
    state_[slot].store(State::Running);
    // After the state: a stop that saw the job not begun yet is seen here.
    if (stop_.load()) {
        state_[slot].store(State::Skipped);
    } else {
        work_(slot);
        state_[slot].store(State::Done);
    }
    // Only a waiting consumer whose wakeable() holds is notified, so most jobs end without taking
    // the mutex.
    if (waiting_.load() && wakeable()) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_all();
    }
}

void WorkAhead::serve()
{
    for (;;) {
        std::size_t job = begun_.load();
        if (job < handed_.load()) {
            // The exchange lets each job number be begun by one worker only; a failed or spurious
            // exchange just reads begun_ again.
            if (begun_.compare_exchange_weak(job, job + 1))
                begin(job);
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.fetch_add(1);
        queued_.wait(lock, [&] { return leave_ || begun_.load() < handed_.load(); });
        idle_.fetch_sub(1);
        // A worker leaves only once every handed job is begun, so jobs still out at leave are run
        // or skipped first.
        if (begun_.load() >= handed_.load() && leave_)
            return;
    }
}

} // namespace ops
