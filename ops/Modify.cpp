#include "ops/Modify.h"

#include "ops/Inputs.h"
#include "ops/ListOrigin.h"
#include "ops/ModifyPlan.h"
#include "ops/Progress.h"
#include "ops/Recovery.h"
#include "ops/RunJournalKeeper.h"
#include "ops/RunFiles.h"
#include "ops/RunObserver.h"
#include "ops/WorkAhead.h"
#include "platform/CopyFile.h"
#include "platform/Directory.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/HardLink.h"
#include "platform/LastName.h"
#include "platform/Path.h"
#include "store/Connection.h"
#include "store/FileTable.h"
#include "store/RunJournal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <set>
#include <vector>

namespace ops {

namespace {

using platform::FileStamp;
using Method = RunObserver::Method;
using Standing = ModifyPlan::Standing;

// One file of the run: its old name and its new name, both as the run's
// directory descriptor resolves them.
struct Names {
    std::string old, fresh;
};

// What entry i is to get, as the look found it: all a making needs, handed
// to whichever thread makes it.
struct Job {
    std::size_t entry = 0;
    Names names;
    Standing standing = Standing::Free;
    // For an IdenticalCopy: the only entry the copy may replace.
    FileStamp replaceOnly;
};

// How one file got its new name.
struct Made {
    Method method = Method::Copy;
    // The new name right after it was made, when it could be looked at.
    std::optional<FileStamp> stamp;
    // What the delete of the old name is to be checked against (ModifyPlan::
    // recordMade); none where the old file is to stay.
    std::optional<ModifyPlan::MadeStamps> forDelete;
    // Whether the new name was created here, where nothing stood (rather
    // than an identical copy replaced, or an earlier run's link found).
    bool created = false;
};

// The copy of a job's old file. When the old file is to go, its delete is
// checked against the old name's entry as the copy found it and the copy's
// as it was made. A copy whose name was gone again before it could be
// stamped leaves its old file in place.
std::error_code copy(const platform::Directory &dir, const Names &names, platform::CopyOptions options,
                     bool deleteOld, Made &made)
{
    made.method = Method::Copy;
    FileStamp found, fresh;
    options.copied = &found;
    options.made = &fresh;
    if (const std::error_code ec = platform::copyFile(dir, names.old, dir, names.fresh, options))
        return ec;
    made.created = options.replace == platform::Replace::Never;
    if (fresh == FileStamp{})
        return {};
    made.stamp = fresh;
    if (deleteOld)
        made.forDelete = ModifyPlan::MadeStamps{found, fresh};
    return {};
}

// Gives a job's old file its new name, as the look found it to be made.
// Touches nothing but the file system: it may run on any thread.
std::error_code make(const Job &job, const platform::Directory &dir, bool deleteOld,
                     const platform::CopyProgress *copyProgress, Made &made)
{
    const Names &names = job.names;
    platform::CopyOptions options;
    options.flush = deleteOld ? platform::Flush::Start : platform::Flush::Lazy;
    options.progress = copyProgress;
    switch (job.standing) {
    case Standing::AlreadyLinked:
        // An earlier run linked it and was stopped: the new name is the file.
        if (const std::optional<FileStamp> linked = platform::stampOf(dir, names.fresh)) {
            made.method = Method::Link;
            made.stamp = linked;
            if (const std::optional<FileStamp> now = platform::stampOf(dir, names.old);
                now && now->identity == linked->identity)
                made.forDelete = ModifyPlan::MadeStamps{*now, *linked};
            return {};
        }
        break; // gone since the look: made like any free name
    case Standing::IdenticalCopy:
        options.replace = platform::Replace::Stamped;
        options.replaceOnly = job.replaceOnly;
        return copy(dir, names, options, deleteOld, made);
    case Standing::Free:
        break;
    }
    if (deleteOld) {
        // A rename in two halves: the new name is made a further name of the
        // file, and the delete phase removes the old one. Where no link can
        // be had, a copy gives the user the same outcome.
        const platform::LinkResult linked = platform::linkFile(dir, names.old, dir, names.fresh);
        if (linked.outcome == platform::LinkOutcome::Linked) {
            made.method = Method::Link;
            made.created = true;
            made.stamp = linked.madeStamp;
            made.forDelete = ModifyPlan::MadeStamps{linked.stamp, linked.madeStamp};
            return {};
        }
        if (linked.outcome == platform::LinkOutcome::Failed)
            return linked.error;
    }
    return copy(dir, names, options, deleteOld, made);
}

// The plan's files, a file listed twice once, read from the plan as the
// journal asks for them.
class PlanFiles : public RunObserver::PlannedFiles {
public:
    explicit PlanFiles(const ModifyPlan &plan) : plan_(plan)
    {
        for (std::size_t i = 0; i < plan.size(); ++i)
            count_ += plan.repeats(i) ? 0 : 1;
    }
    std::size_t size() const override { return count_; }
    RunObserver::PlannedFile next() override
    {
        while (plan_.repeats(at_))
            ++at_;
        auto [old, fresh] = plan_.names(at_);
        fresh = ModifyPlan::belowDirectory(std::move(fresh));
        const bool free = plan_.standing(at_) == Standing::Free;
        ++at_;
        return {std::move(old), std::move(fresh), free};
    }

private:
    const ModifyPlan &plan_;
    std::size_t count_ = 0;
    std::size_t at_ = 0;
};

using Outcome = ModifyResult::Outcome;

class Making;

// One modify run, phase after phase: plan and look, make the new names, put
// them on stable storage, then delete the old files and disable the rows.
// A phase that ends the run early gives its result; the next phase runs
// only when it gives none.
// The failed row's names for its message: for a new name that is taken,
// what else bears it or is to bear it.
ModifyResult::FailedNames namesAt(const ModifyPlan &plan, std::size_t entry, std::error_code ec)
{
    using Other = ModifyResult::FailedNames::Other;
    auto [old, fresh] = plan.names(entry);
    ModifyResult::FailedNames names;
    names.oldName = std::move(old);
    names.newName = std::move(fresh);
    if (ec == platform::FileError::OverwritesListedFile) {
        const bool listed = plan.clash(entry) == ModifyPlan::Clash::ListedName;
        if (const std::optional<std::size_t> other = plan.clashingRow(entry)) {
            names.otherIs = listed ? Other::ListedFile : Other::AlsoBecomes;
            names.other = plan.oldName(*other);
        }
    } else if (platform::windowsErrorCode(ec) == platform::windowsErrorCode(std::make_error_code(std::errc::file_exists))) {
        names.otherIs = Other::Exists;
        names.other = names.newName;
    }
    return names;
}

class ModifyRun {
public:
    ModifyRun(store::Connection &connection, const store::filetable::Rows &rows, const std::string &directory,
              bool deleteOld, RunObserver *observer, Progress *progress)
        : connection_(connection), rows_(rows), directory_(directory), deleteOld_(deleteOld), observer_(observer),
          progress_(progress)
    {
    }

    ModifyResult run(ModifyPlan &plan)
    {
        if (plan.size() == 0)
            return {Outcome::NothingListed};
        plan_ = &plan;
        if (std::optional<ModifyResult> stop = look())
            return *stop;
        PlanFiles files(plan);
        if (observer_ && !observer_->planned(directory_, deleteOld_, files))
            return {Outcome::JournalBusy};
        report_ = ProgressReport(progress_, files.size());
        if (std::optional<ModifyResult> stop = makeNewNames())
            return *stop;
        if (std::optional<ModifyResult> stop = syncNewNames())
            return *stop;
        return deleteOldFiles();
    }

private:
    // The run walks its plan, not the list: what failed is told by the key
    // of its row, for the window to show.
    ModifyResult failedAt(std::size_t entry, std::error_code ec) const
    {
        ModifyResult result{Outcome::CopyFailed, platform::windowsErrorCode(ec)};
        result.failedRow = rows_.key(entry);
        if (plan_)
            result.failedNames = namesAt(*plan_, entry, ec);
        return result;
    }

    // The observer hears nothing more: its journal still shows a run in its
    // copy phase, which the caller takes back the way a start takes back a
    // run that was killed there.
    static ModifyResult cancelled() { return {Outcome::Cancelled}; }

    friend class Making;

    std::optional<ModifyResult> look();
    std::optional<ModifyResult> makeNewNames();
    std::optional<ModifyResult> syncNewNames();
    ModifyResult deleteOldFiles();

    store::Connection &connection_;
    const store::filetable::Rows &rows_;
    const std::string &directory_;
    const bool deleteOld_;
    RunObserver *const observer_;
    Progress *const progress_;
    ProgressReport report_{nullptr};
    ModifyPlan *plan_ = nullptr;
    // Every name of the run is resolved against one descriptor: the
    // directory's path is walked once, not at every call for every file.
    platform::Directory dir_;
    // Directories that received new names, to be synced before the deletes.
    std::set<std::string> written_;
};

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
    explicit Making(ModifyRun &run)
        : run_(run), plan_(*run.plan_), workers_(workersFor(plan_.size())),
          slots_(workers_ == 0 ? 1 : kWindow),
          ahead_(workers_, slots_.size(), [this](std::size_t slot) { work(slots_[slot]); })
    {
    }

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

    ModifyRun &run_;
    ModifyPlan &plan_;
    const std::size_t workers_;
    std::vector<Slot> slots_;
    WorkAhead ahead_;
    std::size_t next_ = 0; // the next entry to hand on
    std::size_t file_ = 0; // the observer's count: a file listed twice is one
    bool writtenHere_ = false;
};

// The boxes the run needs, in the order the user is asked for them.
std::optional<Outcome> emptyBox(const std::optional<std::string> &target, const std::optional<std::string> &replacement)
{
    if (const std::optional<Box> empty = firstEmptyBox(nullptr, &target, &replacement))
        return *empty == Box::Target ? Outcome::EmptyTarget : Outcome::EmptyReplacement;
    return std::nullopt;
}

} // namespace

std::optional<ModifyResult> ModifyRun::look()
{
    if (const std::optional<ModifyPlan::Stop> stop = plan_->checkBeforeMaking(directory_, deleteOld_, dir_))
        return failedAt(stop->entry, stop->error);
    return std::nullopt;
}

std::optional<ModifyResult> ModifyRun::makeNewNames()
{
    Making making(*this);
    return making.run();
}

void Making::work(Slot &slot)
{
    slot.made = Made{};
    if (workers_ == 0) {
        // On the run's own thread: the copy tells the progress itself.
        const platform::CopyProgress told = [this](std::uint64_t done, std::uint64_t inAll) {
            return run_.report_.bytes(done, inAll);
        };
        slot.error = make(slot.job, run_.dir_, run_.deleteOld_, run_.report_.active() ? &told : nullptr, slot.made);
    } else {
        const platform::CopyProgress published = [this, &slot](std::uint64_t done, std::uint64_t inAll) {
            slot.bytesDone.store(done, std::memory_order_relaxed);
            slot.bytesInAll.store(inAll, std::memory_order_relaxed);
            return !ahead_.stopRequested();
        };
        // Nothing but its outcome may leave a worker: a failure to allocate
        // fails this file, as it would on the run's own thread.
        try {
            slot.error = make(slot.job, run_.dir_, run_.deleteOld_, &published, slot.made);
        } catch (const std::bad_alloc &) {
            slot.error = std::make_error_code(std::errc::not_enough_memory);
        }
    }
}

void Making::handOn()
{
    while (ahead_.room()) {
        while (next_ < plan_.size() && plan_.repeats(next_))
            ++next_;
        if (next_ == plan_.size())
            return;
        Slot &slot = slots_[ahead_.nextSlot()];
        auto [old, fresh] = plan_.names(next_);
        slot.job.entry = next_;
        slot.job.names = {ModifyPlan::belowDirectory(std::move(old)), ModifyPlan::belowDirectory(std::move(fresh))};
        slot.job.standing = plan_.standing(next_);
        slot.job.replaceOnly = slot.job.standing == Standing::IdenticalCopy ? plan_.standingStamp(next_) : FileStamp{};
        slot.bytesDone.store(0, std::memory_order_relaxed);
        slot.bytesInAll.store(0, std::memory_order_relaxed);
        ahead_.hand();
        ++next_;
    }
}

// False when the user asked to stop while a worker made the file.
bool Making::waitForOldest(Slot &slot)
{
    while (!ahead_.waitOldest(kPatience)) {
        const std::uint64_t inAll = slot.bytesInAll.load(std::memory_order_relaxed);
        if (inAll > 0 && !run_.report_.bytes(slot.bytesDone.load(std::memory_order_relaxed), inAll))
            return false;
    }
    return true;
}

// The oldest file's outcome, told in the list's order; a result where the
// run ends there.
std::optional<ModifyResult> Making::tell(Slot &slot)
{
    RunObserver *const observer = run_.observer_;
    if (slot.error) {
        const bool cancelled = slot.error == std::errc::operation_canceled && run_.report_.active();
        const std::size_t entry = slot.job.entry;
        const std::error_code error = slot.error;
        ahead_.take();
        takeBackAhead();
        if (cancelled)
            return ModifyRun::cancelled();
        if (observer)
            observer->stopped();
        return run_.failedAt(entry, error);
    }
    // Taken before the journal hears of it: should the journal fail, this
    // file stays made, as it would have one file after another, and only
    // those after it are taken back. The slot is not handed on again
    // before the next file.
    ahead_.take();
    const Made &made = slot.made;
    if (made.forDelete)
        plan_.recordMade(slot.job.entry, made.forDelete->old, made.forDelete->made);
    if (observer)
        observer->made(file_, made.method, made.stamp.value_or(FileStamp{}));
    ++file_;
    if (run_.deleteOld_) {
        const std::string &fresh = slot.job.names.fresh;
        if (fresh.find('/') == std::string::npos)
            writtenHere_ = true;
        else
            run_.written_.insert(platform::parentDirectory(platform::joinPath(run_.directory_, fresh)));
    }
    return std::nullopt;
}

// Takes back, under the last-name rule, the new names made ahead of the
// stop point, which nothing was told of. A name that is no longer what was
// made, or whose old name no longer holds the file or its content, stays.
void Making::takeBackAhead()
{
    const std::vector<std::size_t> done = ahead_.stop();
    std::optional<runfiles::Place> place;
    for (const std::size_t s : done) {
        const Slot &slot = slots_[s];
        // Only what was created here: an identical copy that replaced an
        // earlier run's stands where one stood before.
        if (slot.error || !slot.made.created || !slot.made.stamp)
            continue;
        if (!place)
            place = runfiles::Place{run_.directory_, !platform::identitiesProvable(run_.directory_)};
        store::RunJournal::File file;
        file.oldName = slot.job.names.old;
        file.newName = slot.job.names.fresh;
        file.method = slot.made.method;
        file.stamp = slot.made.stamp;
        runfiles::takeBack(*place, file);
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
            if (!run_.report_.file(file_, slot.job.names.old) || !waitForOldest(slot)) {
                takeBackAhead();
                return ModifyRun::cancelled();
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
    if (writtenHere_)
        run_.written_.insert(run_.directory_);
    if (!run_.report_.file(file_))
        return ModifyRun::cancelled();
    // From the flush on the run goes to its end: the rest takes moments, and
    // a run stopped among its deletes would be half a rename.
    run_.report_.unstoppable();
    return std::nullopt;
}

// The old files go only once every new name is on stable storage: a power
// cut right after a delete must find the new name in place, and a copy's
// data on the disk, not in the cache. Where the journal lies on a file
// system synced here, its record of what was made is written first and rides
// on the same sync. Should that record reach the disk before a new name
// does, a start after a power cut finds the new name missing and keeps the
// old file.
std::optional<ModifyResult> ModifyRun::syncNewNames()
{
    const bool journalRides =
        observer_ && std::any_of(written_.begin(), written_.end(),
                                 [this](const std::string &d) { return observer_->keptOnFileSystemOf(d); });
    if (journalRides)
        observer_->copiesMade(true);
    for (const std::string &where : written_) {
        if (const std::error_code ec = platform::syncDirectory(where)) {
            if (observer_)
                observer_->stopped();
            return ModifyResult{Outcome::CopyFailed, platform::windowsErrorCode(ec)};
        }
    }
    if (observer_ && !journalRides)
        observer_->copiesMade(false);
    return std::nullopt;
}

// Each old file goes just before its row is disabled, so that an error of
// the data layer at one row leaves the old files of the rows after it in
// place, as their rows still list them. An old file goes only while it is
// the file that was copied or linked: one written to, replaced or changed
// since stays, and is counted. Where the file system numbers each name of a
// file apart (FUSE), the new name's number proves nothing.
ModifyResult ModifyRun::deleteOldFiles()
{
    ModifyPlan &plan = *plan_;
    ModifyResult result{Outcome::Finished};
    store::WriteBatch batch(&connection_);
    store::filetable::RowDisabler rows(connection_);
    const bool identityUnproven = deleteOld_ && !platform::identitiesProvable(directory_);
    if (deleteOld_)
        report_.deleting();
    std::size_t file = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (deleteOld_ && !plan.repeats(i)) {
            auto [oldName, newName] = plan.names(i);
            report_.file(file, oldName);
            const std::optional<ModifyPlan::MadeStamps> stamps = plan.madeStamps(i);
            const std::error_code ec =
                stamps ? platform::deleteOldName(dir_, ModifyPlan::belowDirectory(std::move(oldName)), stamps->old,
                                                 ModifyPlan::belowDirectory(std::move(newName)), stamps->made,
                                                 identityUnproven)
                       : std::error_code(platform::FileError::ChangedSince);
            if (ec && result.oldFilesKept++ == 0)
                result.keptCode = platform::windowsErrorCode(ec);
            if (ec && result.keptOld.size() < ModifyResult::kNamedKept)
                result.keptOld.push_back({plan.oldName(i), platform::windowsErrorCode(ec)});
            if (observer_)
                observer_->oldFileHandled(file, !ec);
            ++file;
        }
        rows.disable(rows_.key(i));
    }
    // The journal's end of the run commits with the rows: a commit that
    // fails leaves it in its delete phase, which the next start finishes.
    if (observer_)
        observer_->finished();
    return result;
}

ModifyResult modifyFiles(store::Connection &connection, const store::filetable::Rows &rows,
                         const std::string &directory, const std::string &target, const std::string &replacement,
                         bool deleteOld, const platform::CodePage &codePage, RunObserver *observer,
                         Progress *progress)
{
    if (const std::optional<Outcome> empty = emptyBox(target, replacement))
        return {*empty};
    if (rows.empty())
        return {Outcome::NothingListed};
    ModifyPlan plan(rows, directory, target, replacement, codePage);
    return ModifyRun(connection, rows, directory, deleteOld, observer, progress).run(plan);
}

std::optional<ModifyResult> checkRunInputs(const store::filetable::Rows &rows, const ListOrigin &origin,
                                           const std::optional<std::string> &target,
                                           const std::optional<std::string> &replacement)
{
    if (const std::optional<Outcome> empty = emptyBox(target, replacement))
        return ModifyResult{*empty};
    if (rows.empty())
        return ModifyResult{Outcome::NothingListed};
    if (!isListFrom(rows, origin))
        return ModifyResult{Outcome::UnknownDirectory};
    if (!target || !replacement) {
        ModifyResult result{Outcome::CopyFailed,
                            platform::windowsErrorCode(std::make_error_code(std::errc::invalid_argument))};
        result.failedRow = rows.key(0);
        return result;
    }
    return std::nullopt;
}

ModifyResult modifyFiles(store::Connection &connection, const store::filetable::Rows &rows,
                         const ListOrigin &origin, const std::optional<std::string> &target,
                         const std::optional<std::string> &replacement, bool deleteOld,
                         const platform::CodePage &codePage, RunObserver *observer, Progress *progress)
{
    if (std::optional<ModifyResult> stop = checkRunInputs(rows, origin, target, replacement))
        return *stop;
    return modifyFiles(connection, rows, origin.directory, *target, *replacement, deleteOld, codePage, observer,
                       progress);
}

namespace {

// A run with its journal; what a stopped run made is taken back the way a
// start takes back a run that was killed while making its new names: the old
// files were never touched, and nothing is left to undo.
template <typename Run>
ModifyResult journaled(store::Connection &connection, Progress *progress, Run run)
{
    RunJournalKeeper journal(connection);
    const ModifyResult result = run(&journal);
    if (result.outcome == Outcome::Cancelled) {
        journal.cancelled();
        if (progress)
            progress->takingBack();
        recoverInterruptedRun(connection, progress);
    }
    return result;
}

} // namespace

ModifyResult modifyListedFiles(store::Connection &connection, const store::filetable::Rows &rows,
                               const ListOrigin &origin, const std::optional<std::string> &target,
                               const std::optional<std::string> &replacement, bool deleteOld,
                               const platform::CodePage &codePage, Progress *progress)
{
    return journaled(connection, progress, [&](RunObserver *observer) {
        return modifyFiles(connection, rows, origin, target, replacement, deleteOld, codePage, observer, progress);
    });
}

ModifyResult redoLastRun(store::Connection &connection, const store::filetable::Rows &rows, const ListOrigin &origin,
                         const platform::CodePage &codePage, Progress *progress)
{
    using Journal = store::RunJournal;
    if (rows.empty())
        return {Outcome::NothingListed};
    if (!isListFrom(rows, origin))
        return {Outcome::UnknownDirectory};
    Journal::Run run;
    if (Journal(connection).read(run) != Journal::Status::Valid
        || (run.phase != Journal::Phase::Undone && run.phase != Journal::Phase::PartlyUndone)
        || run.directory != origin.directory)
        return {Outcome::NothingListed};
    // The undo listed the files it gave their old names back, in the run's
    // order: each row's new name is the one the run gave that file.
    std::vector<std::string> newNames;
    newNames.reserve(rows.size());
    std::size_t file = 0;
    for (std::size_t i = 0; i < rows.size(); ++i, ++file) {
        while (file < run.files.size() && run.files[file].oldName != rows.name(i))
            ++file;
        if (file == run.files.size())
            return {Outcome::NothingListed};
        newNames.push_back(run.files[file].newName);
    }
    return journaled(connection, progress, [&](RunObserver *observer) {
        ModifyPlan plan(rows, run.directory, newNames, codePage);
        return ModifyRun(connection, rows, run.directory, run.deleteOld, observer, progress).run(plan);
    });
}

} // namespace ops
