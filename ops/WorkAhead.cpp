#include "ops/WorkAhead.h"

namespace ops {

WorkAhead::WorkAhead(std::size_t workers, std::size_t window, Work work)
    : work_(std::move(work)), state_(window == 0 ? 1 : window, State::Free)
{
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        workers_.emplace_back([this] { serve(); });
}

WorkAhead::~WorkAhead()
{
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        leave_ = true;
    }
    queued_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

void WorkAhead::hand()
{
    const std::size_t slot = nextSlot();
    ++handed_;
    std::lock_guard<std::mutex> lock(mutex_);
    state_[slot] = State::Queued;
    if (workers_.empty())
        return;
    queue_.push_back(slot);
    queued_.notify_one();
}

bool WorkAhead::waitOldest(std::chrono::milliseconds patience)
{
    const std::size_t slot = oldestSlot();
    std::unique_lock<std::mutex> lock(mutex_);
    if (workers_.empty()) {
        if (state_[slot] == State::Queued) {
            state_[slot] = State::Running;
            lock.unlock();
            work_(slot);
            lock.lock();
            state_[slot] = State::Done;
        }
        return true;
    }
    return finished_.wait_for(lock, patience, [&] { return state_[slot] == State::Done; });
}

void WorkAhead::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_[oldestSlot()] = State::Free;
    ++taken_;
}

std::vector<std::size_t> WorkAhead::stop()
{
    stop_.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(mutex_);
    for (const std::size_t slot : queue_)
        state_[slot] = State::Skipped;
    queue_.clear();
    finished_.wait(lock, [&] {
        for (const State s : state_)
            if (s == State::Running)
                return false;
        return true;
    });
    std::vector<std::size_t> done;
    for (; taken_ < handed_; ++taken_) {
        const std::size_t slot = taken_ % window();
        if (state_[slot] == State::Done)
            done.push_back(slot);
        state_[slot] = State::Free;
    }
    return done;
}

void WorkAhead::serve()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return leave_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        const std::size_t slot = queue_.front();
        queue_.pop_front();
        state_[slot] = State::Running;
        lock.unlock();
        work_(slot);
        lock.lock();
        state_[slot] = State::Done;
        finished_.notify_all();
    }
}

} // namespace ops
