/*
 * The entry points of a run. Each first checks its inputs in a fixed order, then builds a
 * ModifyRun that is handed the plan as a callable rather than a built plan. modifyListedFiles and
 * redoLastRun wrap their run in journaled, which refuses to start while this process has an
 * unfinished run, and which takes back what a stopped run made. redoLastRun takes its new names
 * from the journal's last undone run instead of from target and replacement. failedNamesAt turns a
 * failed entry into the names the user is shown.
 */
#include "ops/Modify.h"

#include "ops/Inputs.h"
#include "ops/ListOrigin.h"
#include "ops/ModifyPlan.h"
#include "ops/ModifyRun.h"
#include "ops/Progress.h"
#include "ops/Recovery.h"
#include "ops/RunJournalKeeper.h"
#include "platform/FileError.h"
#include "store/FileTable.h"
#include "store/RunJournal.h"

#include <vector>

namespace ops {

using Outcome = ModifyResult::Outcome;

namespace {

// The boxes the run needs, in the order the user is asked for them.
std::optional<Outcome> emptyBox(const std::optional<std::string> &target, const std::optional<std::string> &replacement)
{
    // No first box is passed, so only target and replacement are checked; the first empty one,
    // target before replacement, decides the outcome.
    if (const std::optional<Box> empty = firstEmptyBox(nullptr, &target, &replacement))
        return *empty == Box::Target ? Outcome::EmptyTarget : Outcome::EmptyReplacement;
    return std::nullopt;
}

} // namespace

ModifyResult::FailedNames failedNamesAt(const ModifyPlan &plan, std::size_t entry, std::error_code ec)
{
    using Other = ModifyResult::FailedNames::Other;
    auto [old, fresh] = plan.names(entry);
    ModifyResult::FailedNames names;
    names.oldName = std::move(old);
    names.newName = std::move(fresh);
    // For a clash with a listed file, `other` is the row the plan finds in the way. ListedName
    // means that row's old name is already this new name; any other clash means that row is to
    // become this name too. Where the plan names no clashing row, otherIs stays None.
    if (ec == platform::FileError::OverwritesListedFile) {
        const bool listed = plan.clash(entry) == ModifyPlan::Clash::ListedName;
        if (const std::optional<std::size_t> other = plan.clashingRow(entry)) {
            names.otherIs = listed ? Other::ListedFile : Other::AlsoBecomes;
            names.other = plan.oldName(*other);
        }
    } else if (platform::windowsErrorCode(ec)
               == platform::windowsErrorCode(std::make_error_code(std::errc::file_exists))) {
        names.otherIs = Other::Exists;
        names.other = names.newName;
    }
    return names;
}

ModifyResult modifyFiles(store::Connection &connection, const store::filetable::Rows &rows,
                         const std::string &directory, const std::string &target, const std::string &replacement,
                         bool deleteOld, const platform::CodePage &codePage, RunObserver *observer, Progress *progress)
{
    // Empty boxes come before the empty list, the same order checkRunInputs keeps.
    if (const std::optional<Outcome> empty = emptyBox(target, replacement))
        return {*empty};
    if (rows.empty())
        return {Outcome::NothingListed};
    ModifyRun run(connection, rows, directory, deleteOld, observer, progress,
                  [&] { return ModifyPlan(rows, directory, target, replacement, codePage); });
    return run.run();
}

std::optional<ModifyResult> checkRunInputs(const store::filetable::Rows &rows, const ListOrigin &origin,
                                           const std::optional<std::string> &target,
                                           const std::optional<std::string> &replacement)
{
    // isListFrom is wrapped in a callable, so the list's fingerprint is read only once the boxes
    // and the list have passed.
    return checkRunInputs(
        rows, [&] { return isListFrom(rows, origin); }, target, replacement);
}

std::optional<ModifyResult> checkRunInputs(const store::filetable::Rows &rows, const std::function<bool()> &listKnown,
                                           const std::optional<std::string> &target,
                                           const std::optional<std::string> &replacement)
{
    if (const std::optional<Outcome> empty = emptyBox(target, replacement))
        return ModifyResult{*empty};
    if (rows.empty())
        return ModifyResult{Outcome::NothingListed};
    if (!listKnown())
        return ModifyResult{Outcome::UnknownDirectory};
    // A box the code page could not represent arrives as nullopt. The run then fails at the first
    // row's key with the invalid-argument code, before anything is planned or made.
    if (!target || !replacement) {
        ModifyResult result{Outcome::CopyFailed,
                            platform::windowsErrorCode(std::make_error_code(std::errc::invalid_argument))};
        result.failedRow = rows.key(0);
        return result;
    }
    return std::nullopt;
}

ModifyResult modifyFiles(store::Connection &connection, const store::filetable::Rows &rows, const ListOrigin &origin,
                         const std::optional<std::string> &target, const std::optional<std::string> &replacement,
                         bool deleteOld, const platform::CodePage &codePage, RunObserver *observer, Progress *progress)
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
// A run this program left unfinished (its journal could not be written)
// is ended before another starts, never replaced: the journal is all that
// knows which files it changed.
template <typename Run> ModifyResult journaled(store::Connection &connection, Progress *progress, Run run)
{
    // This check comes before the keeper is made, so a new run never starts over this process's
    // unfinished one.
    if (store::RunJournal(connection).unfinishedOfThisProcess())
        return {Outcome::Unfinished};
    RunJournalKeeper journal(connection);
    ModifyResult result = run(&journal);
    // Only Cancelled is taken back here; CopyFailed, DataFailed and Finished are returned as the
    // run left them.
    if (result.outcome == Outcome::Cancelled) {
        if (progress)
            progress->takingBack();
        // The journal is told of the stop before recovery reads it. If either step throws, the
        // result is replaced by DataFailed with unfinished set, and the failure's text kept.
        try {
            journal.cancelled();
            recoverInterruptedRun(connection, progress);
        } catch (const std::exception &failure) {
            // What the stop made stays journaled as unfinished, for
            // "结束上次未完成的修改" or the next start to take back.
            result = {Outcome::DataFailed};
            result.error = failure.what();
            result.unfinished = true;
        }
    }
    return result;
}

} // namespace

ModifyResult modifyListedFiles(store::Connection &connection, const store::filetable::Rows &rows,
                               const ListOrigin &origin, const std::optional<std::string> &target,
                               const std::optional<std::string> &replacement, bool deleteOld,
                               const platform::CodePage &codePage, Progress *progress)
{
    // The journal keeper is the observer the run reports each file to.
    return journaled(connection, progress, [&](RunObserver *observer) {
        return modifyFiles(connection, rows, origin, target, replacement, deleteOld, codePage, observer, progress);
    });
}

ModifyResult redoLastRun(store::Connection &connection, const store::filetable::Rows &rows, const ListOrigin &origin,
                         const platform::CodePage &codePage, Progress *progress)
{
    using Journal = store::RunJournal;
    // These are the checks of checkRunInputs without the boxes, since the new names come from the
    // journal.
    if (rows.empty())
        return {Outcome::NothingListed};
    if (!isListFrom(rows, origin))
        return {Outcome::UnknownDirectory};
    Journal::Run run;
    // Only a valid journal whose run was undone or partly undone, in this same directory, can be
    // made again; anything else is NothingListed.
    if (Journal(connection).read(run) != Journal::Status::Valid
        || (run.phase != Journal::Phase::Undone && run.phase != Journal::Phase::PartlyUndone)
        || run.directory != origin.directory)
        return {Outcome::NothingListed};
    // The undo listed the files it gave their old names back, in the run's
    // order: each row's new name is the one the run gave that file.
    std::vector<std::string> newNames;
    newNames.reserve(rows.size());
    std::size_t file = 0;
    // Rows are matched to the journal's files in order, each journal file used at most once. With
    // journal files a, b, c and rows a, c, the matches are files 0 and 2. With rows c, a, c
    // matches file 2, then no file after it is a, so the result is NothingListed.
    for (std::size_t i = 0; i < rows.size(); ++i, ++file) {
        while (file < run.files.size() && run.files[file].oldName != rows.name(i))
            ++file;
        if (file == run.files.size())
            return {Outcome::NothingListed};
        newNames.push_back(run.files[file].newName);
    }
    // The redo goes through the same journaled wrapper, using the journal's directory and
    // deleteOld and a plan built from the gathered new names.
    return journaled(connection, progress, [&](RunObserver *observer) {
        ModifyRun again(connection, rows, run.directory, run.deleteOld, observer, progress,
                        [&] { return ModifyPlan(rows, run.directory, newNames, codePage); });
        return again.run();
    });
}

} // namespace ops
