// Work beside the run: on another thread or here, the same work runs, its
// end is met at wait(), and what it threw is thrown there once.
#include "ops/WorkBeside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using Where = ops::WorkBeside::Where;

// Work that takes a while, marks itself done, then fails.
std::function<void()> slowFailure(std::atomic<int> &done, const char *what)
{
    return [&done, what] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = 1;
        throw std::runtime_error(what);
    };
}

class WorkBesideTest : public ::testing::TestWithParam<Where> {};

TEST_P(WorkBesideTest, WaitMeetsTheEndOfTheWorkAndWhatItThrew)
{
    std::atomic<int> done{0};
    ops::WorkBeside work(slowFailure(done, "disk full"), GetParam());
    if (GetParam() == Where::Here)
        EXPECT_EQ(done.load(), 1) << "work here is done when it is made";
    try {
        work.wait();
        FAIL() << "the work's failure is not thrown";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(done.load(), 1);
    EXPECT_NO_THROW(work.wait()) << "a failure is thrown once";
}

TEST_P(WorkBesideTest, LeftWithoutWaitingItStillEndsFirst)
{
    std::atomic<int> done{0};
    {
        const ops::WorkBeside work(slowFailure(done, "lost"), GetParam());
    }
    EXPECT_EQ(done.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Where, WorkBesideTest, ::testing::Values(Where::Beside, Where::Here),
                         [](const ::testing::TestParamInfo<Where> &info) {
                             return info.param == Where::Beside ? "Beside" : "Here";
                         });

} // namespace
