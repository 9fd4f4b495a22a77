#include "ops/Undo.h"

#include "ops/Progress.h"

#include <algorithm>
#include <utility>
#include "ops/RunFiles.h"
#include "ops/Search.h"
#include "platform/Directory.h"
#include "platform/FileError.h"
#include "platform/FileIdentity.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/Path.h"
#include "platform/ProcessOwner.h"
#include "store/Dataset.h"

namespace ops {

using Journal = store::RunJournal;
using Phase = Journal::Phase;

std::optional<UndoableRun> undoableRun(store::Connection &connection)
{
    const std::optional<Journal::Head> head = Journal(connection).undoableHead();
    if (!head)
        return std::nullopt;
    UndoableRun run{head->directory, head->files};
    // Recovery and undo name themselves the owner when they claim a run, so
    // only the phases a run itself ends in prove that this process made it.
    run.madeByThisProcess = (head->phase == Phase::Finished || head->phase == Phase::Stopped)
                            && platform::ownerState(head->owner) == platform::OwnerState::ThisProcess;
    return run;
}

namespace {

KeptFile::Why whyKept(runfiles::TakenBack result)
{
    using runfiles::TakenBack;
    switch (result) {
    case TakenBack::NameTaken:
        return KeptFile::Why::NameTaken;
    case TakenBack::Differs:
        return KeptFile::Why::Differs;
    case TakenBack::Refused:
        return KeptFile::Why::Refused;
    case TakenBack::Gone:
        return KeptFile::Why::Gone;
    default:
        return KeptFile::Why::Changed;
    }
}

} // namespace

TakeBackTally takeBackFiles(const Journal::Run &run, Progress *progress, TakeBackOf of)
{
    using runfiles::TakenBack;
    const runfiles::Place place = runfiles::placeOf(run);
    TakeBackTally tally;
    tally.takenBack.assign(run.files.size(), false);
    // An undo tells every file of the run. A run cut off while it made its
    // new names tells the files it may have made: those it said it made, and
    // those whose new name, free before the run, stands (renamed or copied
    // before it could tell of them).
    const bool unfinished = of == TakeBackOf::UnfinishedRun;
    std::vector<bool> told(run.files.size(), !unfinished);
    if (unfinished)
        for (std::size_t i = 0; i < run.files.size(); ++i)
            told[i] = !run.files[i].takenBack && (run.files[i].method || runfiles::newNameStands(place, run.files[i]));
    ProgressReport report(progress, std::size_t(std::count(told.begin(), told.end(), true)));
    report.unstoppable();
    bool changed = false;
    std::size_t done = 0;
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        const Journal::File &file = run.files[i];
        if (told[i])
            report.file(done++, file.newName);
        // A file an earlier undo took back is not looked at again: what
        // stands at its names now is the user's.
        std::error_code error;
        std::optional<platform::FileStamp> proven;
        const TakenBack result = file.takenBack ? TakenBack::Untouched
                                 : of == TakeBackOf::UnfinishedRun
                                     ? runfiles::removeUnfinishedCopy(place, file, &error, &proven)
                                     : runfiles::takeBack(place, file, &error);
        if (proven)
            tally.learnt.push_back({i, Journal::Method::Copy, *std::exchange(proven, std::nullopt)});
        changed = changed || result == TakenBack::Restored;
        switch (result) {
        case TakenBack::Untouched:
            // A file the run never reached is listed again if it is still there.
            tally.takenBack[i] = true;
            if (platform::stampOf(place.dir, file.oldName))
                tally.restored.push_back(file.oldName);
            break;
        case TakenBack::Restored:
            tally.takenBack[i] = true;
            ++tally.restoredFiles;
            tally.restored.push_back(file.oldName);
            break;
        case TakenBack::Changed:
        case TakenBack::NameTaken:
        case TakenBack::Differs:
        case TakenBack::Refused:
        case TakenBack::Gone:
            ++tally.kept;
            if (tally.keptFiles.size() < kNamedKeptFiles)
                tally.keptFiles.push_back(
                    {file.oldName, file.newName, whyKept(result), platform::windowsErrorCode(error)});
            break;
        }
    }
    // Its end is written only once what it did is on the disk: a power cut
    // must not find a run called taken back whose renames were lost.
    if (changed)
        tally.flushed = platform::syncDirectory(place.dir);
    return tally;
}

UndoResult undoLastRun(store::Dataset &scratch, Progress *progress)
{
    return undoLastRun(
        *scratch.connection(),
        [&scratch](const auto &next, const auto &whole) { return writeList(scratch, next, whole); }, progress);
}

UndoResult undoLastRun(store::Connection &connection, const ListWriter &write, Progress *progress)
{
    // The run read inside the claim is the one taken back: another copy of
    // the program may have replaced the journal since the window looked.
    Journal journal(connection);
    // A folder put in the place of the run's since is not touched, and the
    // journal stays as it is, for when the run's folder is back.
    // Told by the journal's head: the claim reads the whole of it.
    if (const std::optional<Journal::Head> head = journal.undoableHead()) {
        std::error_code ec;
        const platform::Directory folder = platform::Directory::open(head->directory, ec);
        if (!ec && runfiles::folderReplaced(folder, head->directoryIdentity)) {
            UndoResult replaced;
            replaced.outcome = UndoResult::Outcome::FolderReplaced;
            replaced.origin.directory = head->directory;
            return replaced;
        }
    }
    const Journal::Claim claim = journal.claim(Journal::Purpose::Undo, platform::thisProcessOwner());
    if (claim.outcome == Journal::ClaimOutcome::Damaged) {
        journal.discard();
        return {UndoResult::Outcome::Damaged};
    }
    if (claim.outcome != Journal::ClaimOutcome::Claimed)
        return {};
    const Journal::Run &run = claim.run;
    const TakeBackTally tally = takeBackFiles(run, progress);
    // Lost to a power cut, the undo is done again at the next start, and
    // finds its files taken back. The files it could not take back stay in
    // the journal for the next undo to try again. One whose renames could
    // not be flushed stays unfinished, for the next start (or "结束上次未完成
    // 的修改") to finish again.
    if (!tally.flushed)
        journal.recordUndo(tally.takenBack);

    std::size_t next = 0;
    const std::optional<WrittenList> written = write(
        [&](std::string_view &name) {
            if (next == tally.restored.size())
                return false;
            name = tally.restored[next++];
            return true;
        },
        {});
    UndoResult result;
    result.outcome = UndoResult::Outcome::Undone;
    result.kept = tally.kept;
    result.keptFiles = tally.keptFiles;
    result.restoredFiles = tally.restoredFiles;
    result.listed = written->count;
    result.origin = {run.directory, written->fingerprint};
    return result;
}

std::optional<ListOrigin> lastUndoList(store::Connection &connection, const ListWriter &write)
{
    Journal::Run run;
    if (Journal(connection).read(run) != Journal::Status::Valid
        || (run.phase != Phase::Undone && run.phase != Phase::PartlyUndone))
        return std::nullopt;
    std::error_code ec;
    const platform::Directory folder = platform::Directory::open(run.directory, ec);
    if (ec)
        return std::nullopt;
    std::size_t next = 0;
    const std::optional<WrittenList> written = write(
        [&](std::string_view &name) {
            for (; next < run.files.size(); ++next) {
                const Journal::File &file = run.files[next];
                if (file.takenBack && platform::stampOf(folder, file.oldName)) {
                    name = run.files[next++].oldName;
                    return true;
                }
            }
            return false;
        },
        {});
    if (!written)
        return std::nullopt;
    return ListOrigin{run.directory, written->fingerprint};
}

} // namespace ops
