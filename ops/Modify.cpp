#include "ops/Modify.h"

#include "ops/ListOrigin.h"
#include "ops/ModifyPlan.h"
#include "ops/Progress.h"
#include "ops/Recovery.h"
#include "ops/RunJournalKeeper.h"
#include "ops/RunObserver.h"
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
#include <set>

namespace ops {

namespace {

using platform::FileStamp;
using Method = RunObserver::Method;
using Standing = ModifyPlan::Standing;

// How one file got its new name.
struct Made {
    Method method = Method::Copy;
    // The new name right after it was made, when asked for.
    std::optional<FileStamp> stamp;
};

// One file of the run: its old name and its new name, both as the run's
// directory descriptor resolves them.
struct Names {
    std::string old, fresh;
};

// The copy of entry i. When the old file is to go, the plan learns the stamps
// its delete is checked against: the old name's entry as the copy found it
// and the copy's as it was made. A copy whose name was gone again before it
// could be stamped leaves its old file in place.
std::error_code copy(ModifyPlan &plan, std::size_t i, const platform::Directory &dir, const Names &names,
                     platform::CopyOptions options, bool deleteOld, bool stampNewName, Made &made)
{
    made.method = Method::Copy;
    FileStamp found, fresh;
    options.copied = &found;
    options.made = stampNewName || deleteOld ? &fresh : nullptr;
    if (const std::error_code ec = platform::copyFile(dir, names.old, dir, names.fresh, options))
        return ec;
    const bool stamped = fresh != FileStamp{};
    if (deleteOld && stamped)
        plan.recordMade(i, found, fresh);
    if (stampNewName && stamped)
        made.stamp = fresh;
    return {};
}

// Gives entry i's old file its new name, as the look found it to be made.
std::error_code make(ModifyPlan &plan, std::size_t i, const platform::Directory &dir, const Names &names,
                     bool deleteOld, bool stampNewName, const platform::CopyProgress *copyProgress, Made &made)
{
    platform::CopyOptions options;
    options.flush = deleteOld ? platform::Flush::Start : platform::Flush::Lazy;
    options.progress = copyProgress;
    switch (plan.standing(i)) {
    case Standing::AlreadyLinked:
        // An earlier run linked it and was stopped: the new name is the file.
        if (const std::optional<FileStamp> linked = platform::stampOf(dir, names.fresh)) {
            made.method = Method::Link;
            made.stamp = linked;
            if (const std::optional<FileStamp> now = platform::stampOf(dir, names.old);
                now && now->identity == linked->identity)
                plan.recordMade(i, *now, *linked);
            return {};
        }
        break; // gone since the look: made like any free name
    case Standing::IdenticalCopy:
        options.replace = platform::Replace::Stamped;
        options.replaceOnly = plan.standingStamp(i);
        return copy(plan, i, dir, names, options, deleteOld, stampNewName, made);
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
            made.stamp = linked.madeStamp;
            plan.recordMade(i, linked.stamp, linked.madeStamp);
            return {};
        }
        if (linked.outcome == platform::LinkOutcome::Failed)
            return linked.error;
    }
    return copy(plan, i, dir, names, options, deleteOld, stampNewName, made);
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

// One modify run, phase after phase: plan and look, make the new names, put
// them on stable storage, then delete the old files and disable the rows.
// A phase that ends the run early gives its result; the next phase runs
// only when it gives none.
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
        return result;
    }

    // The observer hears nothing more: its journal still shows a run in its
    // copy phase, which the caller takes back the way a start takes back a
    // run that was killed there.
    static ModifyResult cancelled() { return {Outcome::Cancelled}; }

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

// The boxes the run needs, in the order the user is asked for them.
std::optional<Outcome> emptyBox(const std::optional<std::string> &target, const std::optional<std::string> &replacement)
{
    if (target && target->empty())
        return Outcome::EmptyTarget;
    if (replacement && replacement->empty())
        return Outcome::EmptyReplacement;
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
    ModifyPlan &plan = *plan_;
    const platform::CopyProgress copyProgress = [this](std::uint64_t done, std::uint64_t inAll) {
        return report_.bytes(done, inAll);
    };
    bool writtenHere = false; // the run's own directory, which nearly every new name is in
    std::size_t file = 0;     // the observer's count: a file listed twice is one
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan.repeats(i))
            continue;
        auto [old, fresh] = plan.names(i);
        const Names names{ModifyPlan::belowDirectory(std::move(old)), ModifyPlan::belowDirectory(std::move(fresh))};
        if (!report_.file(file, names.old))
            return cancelled();
        Made made;
        if (const std::error_code ec = make(plan, i, dir_, names, deleteOld_, observer_ != nullptr,
                                            report_.active() ? &copyProgress : nullptr, made)) {
            if (ec == std::errc::operation_canceled && report_.active())
                return cancelled();
            if (observer_)
                observer_->stopped();
            return failedAt(i, ec);
        }
        if (observer_)
            observer_->made(file, made.method, made.stamp.value_or(FileStamp{}));
        ++file;
        if (!deleteOld_)
            continue;
        if (names.fresh.find('/') == std::string::npos)
            writtenHere = true;
        else
            written_.insert(platform::parentDirectory(platform::joinPath(directory_, names.fresh)));
    }
    if (writtenHere)
        written_.insert(directory_);
    if (!report_.file(file))
        return cancelled();
    // From the flush on the run goes to its end: the rest takes moments, and
    // a run stopped among its deletes would be half a rename.
    report_.unstoppable();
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

ModifyResult modifyFiles(store::Connection &connection, const store::filetable::Rows &rows,
                         const ListOrigin &origin, const std::optional<std::string> &target,
                         const std::optional<std::string> &replacement, bool deleteOld,
                         const platform::CodePage &codePage, RunObserver *observer, Progress *progress)
{
    if (const std::optional<Outcome> empty = emptyBox(target, replacement))
        return {*empty};
    if (rows.empty())
        return {Outcome::NothingListed};
    if (!isListFrom(rows, origin))
        return {Outcome::UnknownDirectory};
    if (!target || !replacement) {
        ModifyResult result{Outcome::CopyFailed,
                            platform::windowsErrorCode(std::make_error_code(std::errc::invalid_argument))};
        result.failedRow = rows.key(0);
        return result;
    }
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
