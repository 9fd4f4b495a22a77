#include "ops/Modify.h"

#include "ops/ListOrigin.h"
#include "ops/ModifyPlan.h"
#include "ops/Progress.h"
#include "ops/RunObserver.h"
#include "platform/CopyFile.h"
#include "platform/Directory.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/HardLink.h"
#include "platform/LastName.h"
#include "platform/Path.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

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

} // namespace

ModifyResult modifyFiles(store::Dataset &list, const std::string &directory, const std::string &target,
                         const std::string &replacement, bool deleteOld, const platform::CodePage &codePage,
                         RunObserver *observer, Progress *progress)
{
    using Outcome = ModifyResult::Outcome;
    if (target.empty())
        return {Outcome::EmptyTarget};
    if (replacement.empty())
        return {Outcome::EmptyReplacement};
    if (!list.active() || list.recordCount() <= 0)
        return {Outcome::NothingListed};

    ModifyPlan plan(list, directory, target, replacement, codePage);
    if (plan.size() == 0)
        return {Outcome::NothingListed};

    // The run walks its plan, not the list: the cursor moves only to show the
    // row where the run stopped.
    const auto failedAt = [&list](std::size_t entry, std::error_code ec) {
        list.moveTo(int(entry));
        return ModifyResult{Outcome::CopyFailed, platform::windowsErrorCode(ec)};
    };
    if (const std::optional<std::size_t> clash = plan.firstClash())
        return failedAt(*clash, platform::FileError::OverwritesListedFile);
    // Every name of the run is resolved against one descriptor: the
    // directory's path is walked once, not at every call for every file.
    std::error_code opened;
    const platform::Directory dir = platform::Directory::open(directory, opened);
    if (opened)
        return failedAt(0, opened);
    if (const std::optional<ModifyPlan::Stop> stop = plan.look(dir, deleteOld))
        return failedAt(stop->entry, stop->error);

    PlanFiles files(plan);
    if (observer && !observer->planned(directory, deleteOld, files))
        return {Outcome::JournalBusy};
    std::set<std::string> written; // directories that received new names
    bool writtenHere = false;      // the run's own, which nearly every new name is in
    std::size_t file = 0;          // the observer's count: a file listed twice is one
    Progress::State state;
    platform::CopyProgress copyProgress;
    if (progress) {
        state.filesTotal = files.size();
        copyProgress = [progress, &state](std::uint64_t done, std::uint64_t inAll) {
            state.bytesDone = done;
            state.bytesTotal = inAll;
            return progress->update(state);
        };
    }
    // The observer hears nothing more: its journal still shows a run in its
    // copy phase, which the caller takes back the way a start takes back a
    // run that was killed there.
    const auto cancelled = [] { return ModifyResult{Outcome::Cancelled}; };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan.repeats(i))
            continue;
        auto [old, fresh] = plan.names(i);
        const Names names{ModifyPlan::belowDirectory(std::move(old)), ModifyPlan::belowDirectory(std::move(fresh))};
        if (progress) {
            state.filesDone = file;
            state.bytesDone = state.bytesTotal = 0;
            state.currentName = names.old;
            if (!progress->update(state))
                return cancelled();
        }
        Made made;
        if (const std::error_code ec = make(plan, i, dir, names, deleteOld, observer != nullptr,
                                            progress ? &copyProgress : nullptr, made)) {
            if (ec == std::errc::operation_canceled && progress)
                return cancelled();
            if (observer)
                observer->stopped();
            return failedAt(i, ec);
        }
        if (observer)
            observer->made(file, made.method, made.stamp.value_or(FileStamp{}));
        ++file;
        if (!deleteOld)
            continue;
        if (names.fresh.find('/') == std::string::npos)
            writtenHere = true;
        else
            written.insert(platform::parentDirectory(platform::joinPath(directory, names.fresh)));
    }
    if (writtenHere)
        written.insert(directory);

    if (progress) {
        state.filesDone = file;
        state.bytesDone = state.bytesTotal = 0;
        state.currentName = {};
        if (!progress->update(state))
            return cancelled();
        // From the flush on the run goes to its end: the rest takes moments,
        // and a run stopped among its deletes would be half a rename.
        progress->setStoppable(false);
    }

    // The old files go only once every new name is on stable storage: a
    // power cut right after a delete must find the new name in place, and a
    // copy's data on the disk, not in the cache. Where the journal lies on a
    // file system synced here, its record of what was made is written first
    // and rides on the same sync. Should that record reach the disk before a
    // new name does, a start after a power cut finds the new name missing and
    // keeps the old file.
    const bool journalRides = observer && std::any_of(written.begin(), written.end(), [observer](const std::string &d) {
                                  return observer->keptOnFileSystemOf(d);
                              });
    if (journalRides)
        observer->copiesMade(true);
    for (const std::string &where : written) {
        if (const std::error_code ec = platform::syncDirectory(where)) {
            if (observer)
                observer->stopped();
            return {Outcome::CopyFailed, platform::windowsErrorCode(ec)};
        }
    }
    if (observer && !journalRides)
        observer->copiesMade(false);

    ModifyResult result{Outcome::Finished};
    {
        // The grid follows the list's cursor; it is told where the cursor
        // stands once the walk is over (or stopped by an error), not at each
        // of its rows.
        store::ControlsDisabled quiet(list);
        store::WriteBatch batch(list.connection());
        list.first();
        if (!deleteOld) {
            store::filetable::disableRemainingRows(list);
        } else {
            // Each old file goes just before its row is disabled, so that an
            // error of the data layer at one row leaves the old files of the
            // rows after it in place, as their rows still list them. An old
            // file goes only while it is the file that was copied or linked:
            // one written to, replaced or changed since stays, and is counted.
            // Where the file system numbers each name of a file apart
            // (FUSE), the new name's number proves nothing.
            const bool identityUnproven = !platform::identitiesProvable(directory);
            file = 0;
            for (std::size_t i = 0; i < plan.size(); ++i) {
                if (!plan.repeats(i)) {
                    auto [oldName, newName] = plan.names(i);
                    if (progress) {
                        state.filesDone = file;
                        state.currentName = oldName;
                        progress->update(state);
                    }
                    const std::optional<ModifyPlan::MadeStamps> stamps = plan.madeStamps(i);
                    const std::error_code ec =
                        stamps ? platform::deleteOldName(dir, ModifyPlan::belowDirectory(std::move(oldName)),
                                                         stamps->old, ModifyPlan::belowDirectory(std::move(newName)),
                                                         stamps->made, identityUnproven)
                               : std::error_code(platform::FileError::ChangedSince);
                    if (ec && result.oldFilesKept++ == 0)
                        result.keptCode = platform::windowsErrorCode(ec);
                    if (observer)
                        observer->oldFileHandled(file, !ec);
                    ++file;
                }
                store::filetable::disableCurrentRow(list);
                list.next();
            }
        }
        // The journal's end of the run commits with the rows: a commit that
        // fails leaves it in its delete phase, which the next start finishes.
        if (observer)
            observer->finished();
    }
    return result;
}

ModifyResult modifyFiles(store::Dataset &list, const ListOrigin &origin, const std::optional<std::string> &target,
                         const std::optional<std::string> &replacement, bool deleteOld,
                         const platform::CodePage &codePage, RunObserver *observer, Progress *progress)
{
    using Outcome = ModifyResult::Outcome;
    if (target && target->empty())
        return {Outcome::EmptyTarget};
    if (replacement && replacement->empty())
        return {Outcome::EmptyReplacement};
    if (!list.active() || list.recordCount() <= 0)
        return {Outcome::NothingListed};
    if (!isListFrom(list, origin))
        return {Outcome::UnknownDirectory};
    if (!target || !replacement) {
        list.first();
        return {Outcome::CopyFailed, platform::windowsErrorCode(std::make_error_code(std::errc::invalid_argument))};
    }
    return modifyFiles(list, origin.directory, *target, *replacement, deleteOld, codePage, observer, progress);
}

} // namespace ops
