#pragma once

#include "ops/WorkAhead.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace ops {

// One question asked of a run's files in the list's order ("is this entry's
// old name still the file the journal knows?"), answered by a look made
// shortly before it is asked: at most a window of files ahead, on a worker
// where the run is long enough to gain from one, else on the asking thread
// at the moment it asks. How far ahead and on which thread is this class's
// alone; the asker only asks.
class LookAhead {
public:
    // The look at one entry; it may be made on a worker, beside the asker.
    using Look = std::function<bool(std::size_t entry)>;
    // `entries`: how many the list has; `asked(i)`: whether entry i will be
    // asked of (the others are never looked at).
    LookAhead(std::size_t entries, std::function<bool(std::size_t entry)> asked, Look look);
    ~LookAhead();
    LookAhead(const LookAhead &) = delete;
    LookAhead &operator=(const LookAhead &) = delete;

    // Looks at the first window of files here and now: for the moments the
    // asker waits for something else (the journal's plan on the disk).
    void lookAtFirst();
    // The look's answer for `entry`. Entries are asked in increasing order;
    // a look made for an entry not asked is let go.
    bool answer(std::size_t entry);
    // No look is made ahead any more; answers are looked at when asked.
    void stop();

private:
    // How far ahead the files are looked at: a few milliseconds of renames.
    static constexpr std::size_t kWindow = 256;
    // Beyond the first window, fewer files than this left are looked at by
    // the asking thread, each as it is asked for: a worker would cost more
    // than their looks.
    static constexpr std::size_t kAheadFrom = 1024;

    struct Answer {
        std::size_t entry = 0;
        bool yes = false;
    };

    bool early(std::size_t entry, bool &yes);
    bool startWorker();
    void handOn();
    bool takeAnswer();
    std::size_t nextAsked(std::size_t from) const;

    const std::size_t entries_;
    const std::function<bool(std::size_t)> asked_;
    const Look look_;
    // The first window's answers, in the list's order, and the next of them
    // to be asked for.
    std::vector<Answer> early_;
    std::size_t earlyAt_ = 0;
    // The worker's window: the entry of each slot and its answer.
    std::vector<Answer> slots_;
    bool workerTried_ = false; // a worker was started, or found not worth it
    std::size_t next_ = 0;     // the next entry to look at ahead
    std::size_t out_ = 0;      // looks handed on, not taken
    // Last: its worker stops before the rest goes.
    std::unique_ptr<WorkAhead> worker_;
};

} // namespace ops
