// The look-ahead answers each question with a look at that very entry, made
// no more than a window of asked entries before it is asked, whether the
// looks are made early, on a worker or at the moment of asking.
#include "ops/LookAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Case {
    const char *name;
    std::size_t entries;
    bool early;            // the first window is looked at before asking
    std::size_t stopAfter; // asked entries before stop() (0: never)
};

// A list where every third entry is never asked of, and the answer of an
// entry is a function of it; the looks record how far ahead of the asking
// they were made, counted in asked entries.
class Looks {
public:
    static bool asked(std::size_t i) { return i % 3 != 0; }
    static bool truth(std::size_t i) { return (i * 7) % 5 < 2; }
    static std::size_t rank(std::size_t i) { return i - i / 3 - 1; } // among the asked

    bool look(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_TRUE(asked(i)) << "entry " << i << " is never asked of";
        maxLead_ = std::max(maxLead_, static_cast<long>(rank(i)) - askedRank_);
        if (stopped_ && i != current_)
            ++afterStopAhead_;
        return truth(i);
    }
    void asking(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        askedRank_ = static_cast<long>(rank(i));
        current_ = i;
    }
    void stopped()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }

    long askedRank_ = -1; // the rank of the entry last asked of
    long maxLead_ = 0;
    std::size_t current_ = 0;
    bool stopped_ = false;
    std::size_t afterStopAhead_ = 0;
    std::mutex mutex_;
};

class LookAheadTest : public ::testing::TestWithParam<Case> {};

TEST_P(LookAheadTest, EachAnswerIsTheLookAtThatEntryMadeShortlyBefore)
{
    const Case c = GetParam();
    Looks looks;
    ops::LookAhead ahead(c.entries, Looks::asked, [&](std::size_t i) { return looks.look(i); });
    if (c.early)
        ahead.lookAtFirst();
    std::size_t askedSoFar = 0;
    for (std::size_t i = 0; i < c.entries; ++i) {
        if (!Looks::asked(i))
            continue;
        // Every fifth asked entry is let go without a question, as a file
        // the run makes another way.
        if (askedSoFar++ % 5 == 4)
            continue;
        if (c.stopAfter != 0 && askedSoFar == c.stopAfter) {
            ahead.stop();
            looks.stopped();
        }
        looks.asking(i);
        ASSERT_EQ(ahead.answer(i), Looks::truth(i)) << "entry " << i;
    }
    // A window of 256 asked entries at most, so that no look is stale.
    EXPECT_LE(looks.maxLead_, 256);
    EXPECT_EQ(looks.afterStopAhead_, 0U) << "looks made ahead after the stop";
}

INSTANTIATE_TEST_SUITE_P(Lists, LookAheadTest,
                         ::testing::Values(Case{"short", 12, false, 0}, Case{"shortEarly", 12, true, 0},
                                           Case{"firstWindowThenHere", 600, true, 0}, Case{"onAWorker", 6000, true, 0},
                                           Case{"onAWorkerNotEarly", 6000, false, 0},
                                           Case{"stoppedOnAWorker", 6000, true, 2000}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
