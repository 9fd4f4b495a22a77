#include "platform/PooledThread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace platform {

struct PooledThread::Task {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

using Task = PooledThread::Task;

class Pool {
public:
    static Pool &instance()
    {
        static Pool pool;
        return pool;
    }

    void run(std::shared_ptr<Task> task)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            Worker *worker = idle_.back();
            idle_.pop_back();
            worker->next = std::move(task);
            worker->wake.notify_one();
            return;
        }
        start(std::move(task));
        // A run's thread usually wants a helper: the first work of the
        // process (the start's look at the journal) pays for starting one
        // more, which waits.
        if (workers_.size() < kAtLeast) {
            try {
                start(nullptr);
            } catch (const std::system_error &) {
                // Then the helper starts when it is wanted, or not at all.
            }
        }
    }

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            leaving_ = true;
            for (const auto &worker : workers_)
                worker->wake.notify_one();
        }
        for (const auto &worker : workers_)
            worker->thread.join();
    }

private:
    struct Worker {
        std::thread thread;
        std::condition_variable wake;
        std::shared_ptr<Task> next;
    };

    // The threads kept once any was started: a run's and its helper's.
    static constexpr std::size_t kAtLeast = 2;

    // A fork waits until no thread of the pool holds its lock, so that the
    // child's copy of the lock is free; and until none is starting or
    // coming back from work, so that none is inside the allocator or the
    // thread library at that moment. The C library makes its own locks safe
    // across a fork, but a sanitizer's allocator and thread records need
    // not be: a child that found them held by a thread it does not have
    // would wait forever at its first allocation. Threads at work are not
    // waited for; they may be waiting for the forking thread.
    Pool() { ::pthread_atfork(&Pool::beforeFork, &Pool::afterForkInParent, &Pool::afterForkInChild); }
    static void beforeFork()
    {
        Pool &pool = instance();
        std::unique_lock<std::mutex> lock(pool.mutex_);
        pool.settled_.wait(lock, [&] { return pool.moving_ == 0; });
        lock.release();
    }
    static void afterForkInParent() { instance().mutex_.unlock(); }
    static void afterForkInChild()
    {
        Pool &pool = instance();
        pool.mutex_.unlock();
        pool.forgetThreadsOfParent();
    }

    // A child made by fork has none of its parent's threads, only their
    // records: they are let go unjoined, and the child starts its own.
    void forgetThreadsOfParent()
    {
        for (std::unique_ptr<Worker> &worker : workers_)
            static_cast<void>(worker.release());
        workers_.clear();
        idle_.clear();
        moving_ = 0;
    }

    // A new thread, for `task` or none: under the lock, so that it takes
    // its first work only once it is in the list that the pool's end joins.
    void start(std::shared_ptr<Task> task)
    {
        auto worker = std::make_unique<Worker>();
        worker->next = std::move(task);
        Worker *at = worker.get();
        at->thread = std::thread([this, at] { serve(*at); });
        workers_.push_back(std::move(worker));
        ++moving_;
    }

    void serve(Worker &worker)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!worker.next)
            idle_.push_back(&worker);
        for (;;) {
            if (--moving_ == 0)
                settled_.notify_all();
            worker.wake.wait(lock, [&] { return worker.next || leaving_; });
            if (!worker.next)
                return;
            std::shared_ptr<Task> task = std::move(worker.next);
            lock.unlock();
            std::function<void()> work = std::move(task->work);
            [&work]() noexcept { work(); }();
            // Parked before the joiner hears of the end, so that work started
            // right after the join finds this thread waiting.
            lock.lock();
            ++moving_;
            idle_.push_back(&worker);
            lock.unlock();
            // The work and what it holds go before the joiner hears of its
            // end: it may hold references into the joiner's frame.
            work = nullptr;
            {
                std::lock_guard<std::mutex> ended(task->mutex);
                task->done = true;
            }
            task->ended.notify_all();
            task.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker *> idle_;
    // Threads started or back from work that do not wait for work yet.
    std::size_t moving_ = 0;
    std::condition_variable settled_;
    bool leaving_ = false;
};

} // namespace

PooledThread::PooledThread(std::function<void()> work) : task_(std::make_shared<Task>())
{
    task_->work = std::move(work);
    Pool::instance().run(task_);
}

PooledThread::PooledThread(PooledThread &&other) noexcept : task_(std::move(other.task_))
{
}

PooledThread &PooledThread::operator=(PooledThread &&other) noexcept
{
    if (this != &other) {
        if (joinable())
            join();
        task_ = std::move(other.task_);
    }
    return *this;
}

PooledThread::~PooledThread()
{
    if (joinable())
        join();
}

void PooledThread::join()
{
    if (!task_)
        return;
    {
        std::unique_lock<std::mutex> lock(task_->mutex);
        task_->ended.wait(lock, [&] { return task_->done; });
    }
    task_.reset();
}

} // namespace platform
