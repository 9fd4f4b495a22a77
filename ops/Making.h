#pragma once

#include "ops/MakeJob.h"
#include "ops/Modify.h"
#include "ops/Progress.h"
#include "ops/Way.h"
#include "ops/WorkAhead.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

namespace ops {

class ModifyPlan;

// What the making phase is given of its run: the plan, the way, the
// progress, and the run's account of a file made and of a stop.
struct MakingContext {
    const ModifyPlan &plan;
    Way &way;
    ProgressReport &report;
    // A file made and told, in the list's order (`file`: the journal's count
    // of it).
    std::function<void(const Job &, const Made &, std::size_t file)> made;
    // The run stops at entry `entry`, which failed with `error`.
    std::function<ModifyResult(std::size_t entry, std::error_code error)> stoppedAt;
};

// Makes one file on the run's own thread: a copy tells the progress of its
// bytes itself.
Way::Answer makeHere(Way &way, ProgressReport &report, const Job &job, Made &made, std::error_code &error);

// A run the user stopped while it made its new names. The observer hears
// nothing more: its journal still shows a run in its copy phase, which the
// caller takes back the way a start takes back a run that was killed there.
ModifyResult cancelled();

// The making phase. Where the run is long enough to gain from it, the new
// names are made on worker threads, a window of files ahead of the run's
// own thread; that thread alone tells the progress, the journal and the
// plan of each file, in the list's order, so that they hear the run as if it
// had made one file after another. When it stops (a failed file, the user,
// an error of the journal), whatever was made ahead of the stop point is
// taken back under the last-name rule before the run goes on to its end:
// nothing made for a later file remains.
class Making {
public:
    // Makes the new names of the entries from `entry` on (`file` the
    // observer's count of the files before it); `told`: the progress has
    // heard of that entry's file already.
    Making(const MakingContext &run, std::size_t entry, std::size_t file, bool told);

    std::optional<ModifyResult> run();

private:
    // Runs shorter than this gain nothing from threads.
    static constexpr std::size_t kAheadFrom = 64;
    static constexpr std::size_t kWindow = 128;
    // How often the progress hears of the bytes of a large file being made
    // on a worker.
    static constexpr std::chrono::milliseconds kPatience{40};

    struct Slot {
        Job job;
        std::error_code error;
        Made made;
        // The bytes of a copy being made on a worker, for the run's thread to
        // tell.
        std::atomic<std::uint64_t> bytesDone{0}, bytesInAll{0};
    };

    static std::size_t workersFor(std::size_t entries)
    {
        if (entries < kAheadFrom)
            return 0;
        return WorkAhead::workersHere();
    }

    void work(Slot &slot);
    void handOn();
    bool waitForOldest(Slot &slot);
    std::optional<ModifyResult> tell(Slot &slot);
    void takeBackAhead();

    const MakingContext &run_;
    const ModifyPlan &plan_;
    const std::size_t workers_;
    std::vector<Slot> slots_;
    WorkAhead ahead_;
    std::size_t next_ = 0; // the next entry to hand on
    std::size_t file_ = 0; // the observer's count: a file listed twice is one
    bool told_ = false;
};

} // namespace ops
