#include "ops/ModifyRun.h"

#include "ops/LinkOrCopyWay.h"
#include "ops/Making.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/LastName.h"
#include "platform/Path.h"
#include "store/Connection.h"
#include "store/FileTable.h"

#include <algorithm>

namespace ops {

using platform::FileStamp;
using Method = RunObserver::Method;
using Standing = ModifyPlan::Standing;
using Outcome = ModifyResult::Outcome;

namespace {

// The plan's files, a file listed twice once, read from the plan as the
// journal asks for them.
class PlanFiles : public RunObserver::PlannedFiles {
public:
    PlanFiles(const ModifyPlan &plan, const RenameWay &renames) : plan_(plan), renames_(renames)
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
        std::optional<platform::FileIdentity> identity = renames_.identity(at_);
        ++at_;
        return {std::move(old), std::move(fresh), free, identity};
    }

private:
    const ModifyPlan &plan_;
    const RenameWay &renames_;
    std::size_t count_ = 0;
    std::size_t at_ = 0;
};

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

} // namespace

ModifyResult ModifyRun::run(ModifyPlan &plan)
{
    if (plan.size() == 0)
        return {Outcome::NothingListed};
    plan_ = &plan;
    if (std::optional<ModifyResult> stop = look())
        return *stop;
    PlanFiles files(plan, *renames_);
    if (observer_ && !observer_->planned(directory_, deleteOld_, files))
        return {Outcome::JournalBusy};
    report_ = ProgressReport(progress_, files.size());
    if (std::optional<ModifyResult> stop = makeNewNames())
        return *stop;
    if (std::optional<ModifyResult> stop = syncNewNames())
        return *stop;
    return deleteOldFiles();
}

// The run walks its plan, not the list: what failed is told by the key of
// its row, for the window to show.
ModifyResult ModifyRun::failedAt(std::size_t entry, std::error_code ec) const
{
    ModifyResult result{Outcome::CopyFailed, platform::windowsErrorCode(ec)};
    result.failedRow = rows_.key(entry);
    if (plan_)
        result.failedNames = namesAt(*plan_, entry, ec);
    return result;
}

std::optional<ModifyResult> ModifyRun::look()
{
    if (const std::optional<ModifyPlan::Stop> stop = plan_->checkBeforeMaking(directory_, deleteOld_, dir_))
        return failedAt(stop->entry, stop->error);
    renames_.emplace(*plan_, dir_, directory_, deleteOld_);
    return std::nullopt;
}

std::optional<ModifyResult> ModifyRun::makeNewNames()
{
    std::size_t entry = 0, file = 0;
    if (renames_->on()) {
        if (std::optional<ModifyResult> stop = renameNewNames(entry, file))
            return stop;
    }
    if (entry < plan_->size()) {
        // Where the first rename found none, its file was told already.
        Making making(*this, entry, file, renames_->asked());
        if (std::optional<ModifyResult> stop = making.run())
            return stop;
    }
    if (writtenHere_)
        written_.insert(directory_);
    return std::nullopt;
}

Job ModifyRun::jobOf(std::size_t entry) const
{
    auto [old, fresh] = plan_->names(entry);
    Job job;
    job.entry = entry;
    job.names = {ModifyPlan::belowDirectory(std::move(old)), ModifyPlan::belowDirectory(std::move(fresh))};
    job.standing = plan_->standing(entry);
    job.replaceOnly = job.standing == Standing::IdenticalCopy ? plan_->standingStamp(entry) : FileStamp{};
    return job;
}

// The rename way: each file renamed in the list's order on the run's own
// thread, a file it cannot rename made the other ways in its place. Returns
// with `entry` at the first entry not handled: the end, or, where the first
// rename found no rename here, the entry the other ways go on from.
std::optional<ModifyResult> ModifyRun::renameNewNames(std::size_t &entry, std::size_t &file)
{
    for (; entry < plan_->size(); ++entry) {
        if (plan_->repeats(entry))
            continue;
        const Job job = jobOf(entry);
        // Stopped by the user, the run leaves what a stopped run of the
        // other ways leaves: every old file under its old name.
        if (!report_.file(file, job.names.old)) {
            renames_->giveOldNamesBack(*plan_);
            return cancelled();
        }
        std::error_code error;
        Made made;
        switch (renames_->rename(job, made, error)) {
        case RenameWay::Answer::Renamed:
            break;
        case RenameWay::Answer::OtherWay:
            if (!renames_->on())
                return std::nullopt;
            error = makeHere(job, made);
            break;
        case RenameWay::Answer::Failed:
            break;
        }
        if (error)
            return stoppedAt(entry, error);
        noteMade(job, made, file++);
    }
    // From the last rename on the run goes to its end: a start that finds
    // every file renamed finishes the run, and so does the run itself.
    report_.file(file);
    report_.unstoppable();
    return std::nullopt;
}

std::error_code ModifyRun::makeHere(const Job &job, Made &made)
{
    const platform::CopyProgress told = [this](std::uint64_t done, std::uint64_t inAll) {
        return report_.bytes(done, inAll);
    };
    return linkOrCopy(job, dir_, deleteOld_, report_.active() ? &told : nullptr, made);
}

// What the plan, the journal and the sync before the deletes keep of a file
// made.
void ModifyRun::noteMade(const Job &job, const Made &made, std::size_t file)
{
    if (made.forDelete)
        plan_->recordMade(job.entry, made.forDelete->old, made.forDelete->made);
    othersMade_ = othersMade_ || made.method != Method::Rename;
    if (observer_)
        observer_->made(file, made.method, made.stamp.value_or(FileStamp{}));
    if (deleteOld_) {
        const std::string &fresh = job.names.fresh;
        if (fresh.find('/') == std::string::npos)
            writtenHere_ = true;
        else
            written_.insert(platform::parentDirectory(platform::joinPath(directory_, fresh)));
    }
}

// A run that stops at a failed file (or, with no entry, at the sync) leaves
// every old file under its old name, and the new names made so far: a
// renamed file gets its old name back beside its new one.
ModifyResult ModifyRun::stoppedAt(std::optional<std::size_t> entry, std::error_code error)
{
    if (renames_)
        renames_->giveOldNamesBack(*plan_);
    if (observer_)
        observer_->stopped();
    if (!entry)
        return ModifyResult{Outcome::CopyFailed, platform::windowsErrorCode(error)};
    return failedAt(*entry, error);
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
    // Renames alone remove no name: one flush puts them on the disk, and the
    // journal's end follows with the rows, needing none of its own.
    if (deleteOld_ && !othersMade_) {
        for (const std::string &where : written_)
            if (const std::error_code ec = platform::syncDirectory(where))
                return stoppedAt(std::nullopt, ec);
        return std::nullopt;
    }
    const bool journalRides =
        observer_ && std::any_of(written_.begin(), written_.end(),
                                 [this](const std::string &d) { return observer_->keptOnFileSystemOf(d); });
    if (journalRides)
        observer_->copiesMade(true);
    for (const std::string &where : written_) {
        if (const std::error_code ec = platform::syncDirectory(where))
            return stoppedAt(std::nullopt, ec);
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
    // Renamed files have nothing to delete: no phase of deletes to show.
    if (deleteOld_ && othersMade_)
        report_.deleting();
    std::size_t file = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        // A renamed file's old name went with the rename.
        if (deleteOld_ && !plan.repeats(i)) {
            const std::error_code ec = renames_->renamed(i) ? std::error_code() : deleteOldFile(i, file, identityUnproven);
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
    batch.commit();
    return result;
}

std::error_code ModifyRun::deleteOldFile(std::size_t i, std::size_t file, bool identityUnproven)
{
    const Job job = jobOf(i);
    report_.file(file, job.names.old);
    return ops::deleteOldName(dir_, job.names, plan_->madeStamps(i), identityUnproven);
}

} // namespace ops
