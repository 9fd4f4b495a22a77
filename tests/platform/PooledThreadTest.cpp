#include "platform/PooledThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::PooledThread;

namespace {

// Work waits here until `count` works have come, for ten seconds at most, so
// that a pool that runs its works one after another fails the test instead
// of hanging it.
class Meeting {
public:
    explicit Meeting(int count) : count_(count) {}
    bool arrive()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++arrived_ == count_)
            all_.notify_all();
        return all_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    int count_;
    int arrived_ = 0;
};

} // namespace

TEST(PooledThreadTest, WorkRunsOnAnotherThreadAndJoinWaitsForIt)
{
    std::thread::id ranOn;
    int result = 0;
    PooledThread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ranOn = std::this_thread::get_id();
        result = 42;
    });
    EXPECT_TRUE(worker.joinable());
    worker.join();
    EXPECT_FALSE(worker.joinable());
    EXPECT_EQ(result, 42);
    EXPECT_NE(ranOn, std::this_thread::get_id());

    // The destructor joins too.
    bool done = false;
    {
        PooledThread scoped([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
        });
    }
    EXPECT_TRUE(done);
}

TEST(PooledThreadTest, WorksOneAfterAnotherTakeThreadsThatWait)
{
    // The kernel's thread numbers: a new thread never has an ended one's.
    // One that waited takes each work; besides it, the pool may have
    // started the one helper it keeps.
    std::set<pid_t> threads;
    for (int i = 0; i < 6; ++i)
        PooledThread([&] { threads.insert(::gettid()); }).join();
    EXPECT_LE(threads.size(), 2u);
}

TEST(PooledThreadTest, WorksAtOnceEachHaveAThread)
{
    // Four works that can end only together, one of them starting another
    // from its own thread: run one after another, none would arrive.
    constexpr int kWorks = 4;
    Meeting meeting(kWorks + 1);
    std::atomic<int> met = 0;
    std::vector<PooledThread> workers;
    for (int i = 0; i < kWorks; ++i)
        workers.emplace_back([&, i] {
            PooledThread inner;
            if (i == 0)
                inner = PooledThread([&] { met += meeting.arrive() ? 1 : 0; });
            met += meeting.arrive() ? 1 : 0;
        });
    for (PooledThread &worker : workers)
        worker.join();
    EXPECT_EQ(met.load(), kWorks + 1);
}

TEST(PooledThreadTest, AChildMadeByForkStartsThreadsOfItsOwn)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts no thread in a child made by fork of a process with threads";
#endif
    // The parent's threads wait in the pool; the child has none of them.
    PooledThread([] {}).join();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Waiting for a thread that is not there would hang: the alarm ends
        // the child instead.
        ::alarm(10);
        int result = 0;
        PooledThread([&] { result = 7; }).join();
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(PooledThreadTest, AForkWaitsForAThreadComingBackFromWork)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts no thread in a child made by fork of a process with threads";
#endif
    // What the work holds is let go slowly, after the work has run: a fork
    // then must wait, or the child could find the allocator in the middle
    // of that release.
    static std::atomic<bool> released = false;
    struct SlowToRelease {
        ~SlowToRelease()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            released = true;
        }
    };
    std::atomic<bool> ran = false;
    PooledThread worker([&ran, held = std::make_shared<SlowToRelease>()] { ran = true; });
    while (!ran)
        std::this_thread::yield();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(released ? 7 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the child was made while the work was still being let go";
    worker.join();
}
