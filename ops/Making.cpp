#include "ops/Making.h"

#include "ops/ModifyPlan.h"

#include <new>
#include <utility>

namespace ops {

Way::Answer makeHere(Way &way, ProgressReport &report, const Job &job, Made &made, std::error_code &error)
{
    const platform::CopyProgress told = [&report](std::uint64_t done, std::uint64_t inAll) {
        return report.bytes(done, inAll);
    };
    return way.make(job, report.active() ? &told : nullptr, made, error);
}

ModifyResult cancelled()
{
    return {ModifyResult::Outcome::Cancelled};
}

Making::Making(const MakingContext &run, std::size_t entry, std::size_t file, bool told)
    : run_(run), plan_(run.plan), workers_(workersFor(plan_.size() - entry)), slots_(workers_ == 0 ? 1 : kWindow),
      ahead_(workers_, slots_.size(), [this](std::size_t slot) { work(slots_[slot]); }), next_(entry), file_(file),
      told_(told)
{
}

// A way that hands the run on is never given to the workers (Way::inOrder),
// so that any answer but Made carries the error the run stops with.
void Making::work(Slot &slot)
{
    slot.made = Made{};
    slot.error.clear();
    if (workers_ == 0) {
        makeHere(run_.way, run_.report, slot.job, slot.made, slot.error);
    } else {
        const platform::CopyProgress published = [this, &slot](std::uint64_t done, std::uint64_t inAll) {
            slot.bytesDone.store(done, std::memory_order_relaxed);
            slot.bytesInAll.store(inAll, std::memory_order_relaxed);
            return !ahead_.stopRequested();
        };
        // Nothing but its outcome may leave a worker: a failure to allocate
        // fails this file, as it would on the run's own thread.
        try {
            run_.way.make(slot.job, &published, slot.made, slot.error);
        } catch (const std::bad_alloc &) {
            slot.error = std::make_error_code(std::errc::not_enough_memory);
        }
    }
}

void Making::handOn()
{
    bool handed = false;
    while (ahead_.room()) {
        while (next_ < plan_.size() && plan_.repeats(next_))
            ++next_;
        if (next_ == plan_.size())
            break;
        Slot &slot = slots_[ahead_.nextSlot()];
        slot.job = jobOf(plan_, next_);
        slot.bytesDone.store(0, std::memory_order_relaxed);
        slot.bytesInAll.store(0, std::memory_order_relaxed);
        ahead_.hand();
        ++next_;
        handed = true;
    }
    if (handed)
        ahead_.wake();
}

// False when the user asked to stop while a worker made the file.
bool Making::waitForOldest(Slot &slot)
{
    while (!ahead_.waitOldest(kPatience)) {
        const std::uint64_t inAll = slot.bytesInAll.load(std::memory_order_relaxed);
        if (inAll > 0 && !run_.report.bytes(slot.bytesDone.load(std::memory_order_relaxed), inAll))
            return false;
    }
    return true;
}

// The oldest file's outcome, told in the list's order; a result where the
// run ends there.
std::optional<ModifyResult> Making::tell(Slot &slot)
{
    if (slot.error) {
        const bool byUser = slot.error == std::errc::operation_canceled && run_.report.active();
        const std::size_t entry = slot.job.entry;
        const std::error_code error = slot.error;
        ahead_.take();
        takeBackAhead();
        if (byUser)
            return cancelled();
        return run_.stoppedAt(entry, error);
    }
    // Taken before the journal hears of it: should the journal fail, this
    // file stays made, as it would have one file after another, and only
    // those after it are taken back. The slot is not handed on again
    // before the next file.
    ahead_.take();
    run_.made(slot.job, slot.made, file_++);
    return std::nullopt;
}

// Takes back, under the last-name rule, the new names made ahead of the
// stop point, which nothing was told of (Way::takeBack).
void Making::takeBackAhead()
{
    const std::vector<std::size_t> done = ahead_.stop();
    for (const std::size_t s : done) {
        const Slot &slot = slots_[s];
        if (!slot.error)
            run_.way.takeBack(slot.job, slot.made);
    }
}

std::optional<ModifyResult> Making::run()
{
    try {
        for (;;) {
            handOn();
            if (!ahead_.pending())
                break;
            Slot &slot = slots_[ahead_.oldestSlot()];
            const bool go = std::exchange(told_, false) || run_.report.file(file_, slot.job.names.old);
            if (!go || !waitForOldest(slot)) {
                takeBackAhead();
                return cancelled();
            }
            if (std::optional<ModifyResult> stop = tell(slot))
                return stop;
        }
    } catch (...) {
        // An error of the journal: what was made ahead of it goes before it
        // is passed on.
        takeBackAhead();
        throw;
    }
    if (!run_.report.file(file_))
        return cancelled();
    // From the flush on the run goes to its end: the rest takes moments, and
    // a run stopped among its deletes would be half a rename.
    run_.report.unstoppable();
    return std::nullopt;
}

} // namespace ops
