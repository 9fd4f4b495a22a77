#include "ops/ModifyRun.h"
#include "store/WriteBatch.h"
#include "store/CheckpointsDeferred.h"

#include "ops/Making.h"
#include "platform/EntryNames.h"
#include "platform/FileError.h"
#include "platform/FileStamp.h"
#include "platform/Path.h"
#include "store/Connection.h"
#include "store/FileTable.h"

#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace ops {

using platform::FileStamp;
using Standing = ModifyPlan::Standing;
using Outcome = ModifyResult::Outcome;

namespace {

// The plan's files, a file listed twice once, read from the plan as the
// journal asks for them.
class PlanFiles : public RunObserver::PlannedFiles {
public:
    PlanFiles(const ModifyPlan &plan, const Way &way, const platform::Directory &directory)
        : plan_(plan), way_(way), directory_(directory.identity())
    {
        for (std::size_t i = 0; i < plan.size(); ++i)
            count_ += plan.repeats(i) ? 0 : 1;
    }
    std::size_t size() const override { return count_; }
    std::optional<platform::FileIdentity> directoryIdentity() const override { return directory_; }
    RunObserver::PlannedFile next() override
    {
        while (plan_.repeats(at_))
            ++at_;
        auto [old, fresh] = plan_.names(at_);
        fresh = platform::belowDirectory(std::move(fresh));
        const bool free = plan_.standing(at_) == Standing::Free;
        std::optional<platform::FileIdentity> identity = way_.identity(at_);
        ++at_;
        return {std::move(old), std::move(fresh), free, identity};
    }

private:
    const ModifyPlan &plan_;
    const Way &way_;
    std::optional<platform::FileIdentity> directory_;
    std::size_t count_ = 0;
    std::size_t at_ = 0;
};

} // namespace

// The listing is read in one sweep of the kernel's, and the plan is worked
// out from the list alone: one need not wait for the other. The reader asks
// nothing of the list, which the plan reads meanwhile.
ModifyRun::ModifyRun(store::Connection &connection, const store::filetable::Rows &rows, const std::string &directory,
                     bool deleteOld, RunObserver *observer, Progress *progress,
                     const std::function<ModifyPlan()> &makePlan)
    : connection_(connection), rows_(rows), directory_(directory), deleteOld_(deleteOld), observer_(observer),
      progress_(progress), reading_([this, expected = rows.size()] { readDirectory(expected); }), plan_(makePlan())
{
}

void ModifyRun::readDirectory(std::size_t expected)
{
    dir_ = platform::Directory::open(directory_, opening_);
    if (!opening_)
        listing_.emplace(dir_, expected);
}

ModifyResult ModifyRun::run()
{
    // From here on the directory is the run's own thread's.
    reading_.wait();
    if (plan_.size() == 0)
        return {Outcome::NothingListed};
    if (std::optional<ModifyResult> stop = look())
        return *stop;
    PlanFiles files(plan_, *way_, dir_);
    // The journal's commits from its plan to the run's end go to the
    // database's log only, copied into the database once at the end.
    const store::CheckpointsDeferred deferred(connection_);
    if (!writePlan(files))
        return {Outcome::JournalBusy};
    // From here on files change, and whatever fails ends the run as a stop
    // ends it: the journal never tells of less than what stands.
    try {
        report_ = ProgressReport(progress_, files.size());
        if (std::optional<ModifyResult> stop = makeNewNames())
            return *stop;
        return flushAndFinish();
    } catch (const std::exception &failure) {
        return failedWith(failure);
    }
}

namespace {

// The data layer's errors carry their text as what() too.
std::string textOf(const std::exception &failure)
{
    if (dynamic_cast<const std::bad_alloc *>(&failure))
        return std::make_error_code(std::errc::not_enough_memory).message();
    return failure.what();
}

} // namespace

// A failure of the journal, the rows or anything else once files have
// changed. Before the first old file goes, the run stops as at a failed
// file, and the journal is told so where it can be; where it cannot, it
// still shows the run unfinished, as it stands, for the next start or
// "结束上次未完成的修改" to take back. Once old files are going, the journal
// shows the run in its deletes, which are finished the same way.
ModifyResult ModifyRun::failedWith(const std::exception &failure)
{
    ModifyResult result{Outcome::DataFailed};
    result.error = textOf(failure);
    if (deleting_) {
        result.unfinished = observer_ != nullptr;
        return result;
    }
    const ModifyResult stopped = stoppedAt(std::nullopt, {});
    result.madeKept = stopped.madeKept;
    result.leftRenamed = stopped.leftRenamed;
    result.leftRenamedFiles = stopped.leftRenamedFiles;
    result.unfinished = stopped.unfinished;
    return result;
}

// The plan is written and flushed on another thread while the way does what
// it can meanwhile (the rename way looks at its first files): the flush only
// waits for the disk. False where the journal is held by another run.
bool ModifyRun::writePlan(RunObserver::PlannedFiles &files)
{
    bool written = true;
    WorkBeside writing(
        [&] {
            if (observer_)
                written = observer_->planned(directory_, deleteOld_, files);
        },
        observer_ ? WorkBeside::Where::Beside : WorkBeside::Where::Here);
    way_->whilePlanIsWritten();
    writing.wait();
    return written;
}

// The run walks its plan, not the list: what failed is told by the key of
// its row, for the window to show.
ModifyResult ModifyRun::failedAt(std::size_t entry, std::error_code ec) const
{
    ModifyResult result{Outcome::CopyFailed, platform::windowsErrorCode(ec)};
    result.failedRow = rows_.key(entry);
    result.failedNames = failedNamesAt(plan_, entry, ec);
    return result;
}

std::optional<ModifyResult> ModifyRun::look()
{
    if (const std::optional<ModifyPlan::Stop> stop = plan_.checkBeforeMaking(opening_, dir_, deleteOld_, &listing_))
        return failedAt(stop->entry, stop->error);
    choice_.emplace(dir_, deleteOld_);
    way_ = choice_->wayFor(plan_, listing_ ? &*listing_ : nullptr);
    listing_.reset();
    return std::nullopt;
}

// A way that makes its files in order (the rename way) makes them here, on
// the run's own thread; the rest are made by Making, ahead on workers where
// the run is long enough.
std::optional<ModifyResult> ModifyRun::makeNewNames()
{
    std::size_t entry = 0, file = 0;
    bool told = false;
    if (way_->inOrder()) {
        if (std::optional<ModifyResult> stop = makeInOrder(entry, file, told))
            return stop;
    }
    if (entry < plan_.size()) {
        const MakingContext context{plan_, *way_, report_,
                                    [this](const Job &job, const Made &made, std::size_t file) {
                                        noteMade(job, made, file);
                                    },
                                    [this](std::size_t entry, std::error_code error) {
                                        return stoppedAt(entry, error);
                                    }};
        Making making(context, entry, file, told);
        if (std::optional<ModifyResult> stop = making.run())
            return stop;
    }
    if (writtenHere_)
        written_.insert(".");
    return std::nullopt;
}

// Each file made in the list's order on the run's own thread. Returns with
// `entry` at the first entry not made: the end, or, where the way handed
// the run on, the entry the way behind it goes on from (`told`: the
// progress has heard of it).
std::optional<ModifyResult> ModifyRun::makeInOrder(std::size_t &entry, std::size_t &file, bool &told)
{
    for (; entry < plan_.size(); ++entry) {
        if (plan_.repeats(entry))
            continue;
        const Job job = jobOf(plan_, entry);
        // Stopped by the user, the run leaves what a stopped run of the
        // other ways leaves: every old file under its old name.
        if (!report_.file(file, job.names.old)) {
            way_->stop();
            return cancelled();
        }
        std::error_code error;
        Made made;
        switch (makeHere(*way_, report_, job, made, error)) {
        case Way::Answer::Made:
            break;
        case Way::Answer::HandedOn:
            told = true;
            return std::nullopt;
        case Way::Answer::Failed:
            return stoppedAt(entry, error);
        }
        noteMade(job, made, file++);
    }
    // From the last file on the run goes to its end: a start that finds
    // every file renamed finishes the run, and so does the run itself.
    report_.file(file);
    report_.unstoppable();
    return std::nullopt;
}

// What the way, the journal and the flush before the finish keep of a file
// made.
void ModifyRun::noteMade(const Job &job, const Made &made, std::size_t file)
{
    way_->keep(job, made);
    ++made_;
    if (observer_)
        observer_->made(file, made.method, made.stamp.value_or(FileStamp{}));
    if (deleteOld_) {
        const std::string &fresh = job.names.fresh;
        if (fresh.find('/') == std::string::npos)
            writtenHere_ = true;
        else
            written_.insert(platform::parentDirectory(fresh));
    }
}

// A run that stops at a failed file (or, with no entry, at the sync) leaves
// every old file under its old name, and the new names made so far: a
// renamed file gets its old name back beside its new one.
ModifyResult ModifyRun::stoppedAt(std::optional<std::size_t> entry, std::error_code error)
{
    ModifyResult result =
        entry ? failedAt(*entry, error) : ModifyResult{Outcome::CopyFailed, platform::windowsErrorCode(error)};
    const Way::Left left = way_ ? way_->stop() : Way::Left{};
    result.madeKept = made_ - left.oldNameOnly - left.newNameOnly.size();
    result.leftRenamed = left.newNameOnly.size();
    for (const std::size_t i : left.newNameOnly) {
        if (result.leftRenamedFiles.size() == ModifyResult::kNamedKept)
            break;
        auto [old, fresh] = plan_.names(i);
        result.leftRenamedFiles.push_back({std::move(old), std::move(fresh)});
    }
    if (observer_) {
        try {
            observer_->stopped();
        } catch (const std::exception &) {
            // The journal still shows the run unfinished, with every file it
            // planned: what stands is taken back from there.
            result.unfinished = true;
        }
    }
    return result;
}

// The old files go only once every new name is on stable storage: a power
// cut right after a delete must find the new name in place, and a copy's
// data on the disk, not in the cache. A flush that only waits for the disk
// (every file renamed) runs on another thread while the rows are written,
// and the rows' commit waits for it; not for a short list, whose rows are
// written in less time than it takes to hand the flush over.
ModifyResult ModifyRun::flushAndFinish()
{
    std::error_code flushed;
    const bool beside = way_->flushOnlyWaits() && plan_.size() >= kFlushBesideRowsFrom;
    WorkBeside flushing([this, &flushed] { flushed = way_->flush(written_, observer_); },
                        beside ? WorkBeside::Where::Beside : WorkBeside::Where::Here);
    return finishFiles(flushing, flushed);
}

// Each file is finished (its old name goes, where its way deletes one) only
// once the rows before it are disabled, so that an error of the data layer
// at one row leaves the old files of the rows after it in place, as their
// rows still list them. Rows with no old file to remove between them (all of
// a renaming run's) are disabled together. An old file that its way keeps
// (written to, replaced or changed since it was made) stays, and is counted.
// `flushing`, where the flush is still under way: no file is finished and
// nothing committed before it has ended; a flush that failed (`flushed`)
// takes back the rows written meanwhile and stops the run.
ModifyResult ModifyRun::finishFiles(WorkBeside &flushing, const std::error_code &flushed)
{
    const ModifyPlan &plan = plan_;
    ModifyResult result{Outcome::Finished};
    // Whether the flush has ended well, once it has ended.
    const auto onDisk = [&] {
        flushing.wait();
        return !flushed;
    };
    bool stopped = false;
    {
        store::WriteBatch batch(&connection_);
        store::filetable::RowDisabler rows(connection_);
        try {
            std::size_t file = 0;
            for (std::size_t i = 0; i < plan.size(); ++i) {
                if (deleteOld_ && !plan.repeats(i)) {
                    const bool finishes = way_->finishes(i);
                    if (finishes) {
                        rows.flush();
                        if (!onDisk()) {
                            stopped = true;
                            break;
                        }
                    }
                    const std::error_code ec = finishes ? finishFile(i, file) : std::error_code();
                    if (ec && result.oldFilesKept++ == 0)
                        result.keptCode = platform::windowsErrorCode(ec);
                    if (ec && result.keptOld.size() < ModifyResult::kNamedKept)
                        result.keptOld.push_back({plan.oldName(i), platform::windowsErrorCode(ec)});
                    if (observer_)
                        observer_->oldFileHandled(file, !ec);
                    ++file;
                }
                rows.queue(rows_.key(i));
            }
            if (!stopped) {
                rows.flush();
                stopped = !onDisk();
            }
        } catch (...) {
            // The batch commits what the rows wrote as it ends: not before
            // the new names are on the disk, and only where old files went
            // with them. Before that the run stops, its rows as they were.
            // The flush ends first either way, since the stop that follows
            // changes what it reads; the error already leaving is the one
            // reported.
            try {
                flushing.wait();
            } catch (...) {
            }
            if (!deleting_)
                batch.abandon();
            throw;
        }
        if (!stopped) {
            // The journal's end of the run commits with the rows: a commit
            // that fails leaves it in its delete phase, which the next start
            // finishes.
            if (observer_)
                observer_->finished();
            batch.commit();
            return result;
        }
        batch.abandon();
    }
    return stoppedAt(std::nullopt, flushed);
}

// A run whose files were all renamed has nothing to delete: the phase of
// deletes is shown from the first file the way finishes.
std::error_code ModifyRun::finishFile(std::size_t i, std::size_t file)
{
    if (!deleting_) {
        report_.deleting();
        deleting_ = true;
    }
    const Job job = jobOf(plan_, i);
    report_.file(file, job.names.old);
    return way_->finish(job);
}

} // namespace ops
