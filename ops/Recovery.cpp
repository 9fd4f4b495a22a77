#include "ops/Recovery.h"

#include "ops/Progress.h"
#include "ops/RunFiles.h"
#include "ops/Undo.h"
#include "platform/ProcessOwner.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/RunJournal.h"

#include <algorithm>
#include <vector>

namespace ops {

using Journal = store::RunJournal;
using Phase = Journal::Phase;
using Outcome = RecoveryResult::Outcome;

namespace {

// A run that renamed every file and was killed before its end was written
// (the end needs no flush of its own) is found whole: it is finished, not
// taken back, as a run killed in its deletes is.
bool renamedWhole(const runfiles::Place &place, const Journal::Run &run)
{
    return run.deleteOld && !run.files.empty()
           && std::all_of(run.files.begin(), run.files.end(),
                          [&place](const Journal::File &file) { return runfiles::renamed(place, file); });
}

void finishRenames(Journal &journal, const Journal::Run &run)
{
    std::vector<Journal::Made> made;
    made.reserve(run.files.size());
    std::vector<Journal::Handled> handled;
    handled.reserve(run.files.size());
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        platform::FileStamp stamp;
        stamp.identity = *run.files[i].identity;
        made.push_back({i, Journal::Method::Rename, stamp});
        handled.push_back({i, Journal::OldFile::Deleted});
    }
    journal.recordMade(made, std::nullopt, Journal::Sync::Normal);
    journal.recordOldFiles(handled, Phase::DeletesDone);
}

// The end of a take-back, once what it did is on the disk (else the next
// start does it again), and what it came to.
RecoveryResult endTakeBack(Journal &journal, const Journal::Run &run, const TakeBackTally &tally, Outcome outcome)
{
    if (!tally.flushed)
        journal.recordUndo(tally.takenBack);
    RecoveryResult result{outcome, run.directory, run.files.size()};
    result.kept = tally.kept;
    result.keptFiles = tally.keptFiles;
    result.restoredFiles = tally.restoredFiles;
    return result;
}

// A run killed while it made its new names: finished where it renamed
// every file, else taken back. What could not be taken back is counted and
// kept in the journal, as an undo keeps it, for a later undo to try again.
RecoveryResult endMaking(Journal &journal, const Journal::Run &run, const runfiles::Place &place, Progress *progress)
{
    if (renamedWhole(place, run)) {
        finishRenames(journal, run);
        return {Outcome::RunFinished, run.directory, run.files.size()};
    }
    const TakeBackTally tally = takeBackFiles(run, progress, TakeBackOf::UnfinishedRun);
    if (!tally.learnt.empty()) {
        // Each chunk is written whole: with what it knew already.
        std::vector<Journal::Made> made;
        for (std::size_t i = 0; i < run.files.size(); ++i)
            if (run.files[i].method && run.files[i].stamp)
                made.push_back({i, *run.files[i].method, *run.files[i].stamp});
        made.insert(made.end(), tally.learnt.begin(), tally.learnt.end());
        std::sort(made.begin(), made.end(),
                  [](const Journal::Made &a, const Journal::Made &b) { return a.index < b.index; });
        journal.recordMade(made, std::nullopt, Journal::Sync::Normal);
    }
    return endTakeBack(journal, run, tally, Outcome::RunUndone);
}

} // namespace

RecoveryResult recoverInterruptedRun(store::Connection &connection, Progress *progress, Journal::Unproven unproven)
{
    try {
        connection.ensureOpen();
    } catch (const store::DataError &) {
        return {};
    }
    // Every run and undo of this process writes its owner text and its
    // journal: read and prepared here, at the start, they are not in the
    // middle of the first run.
    platform::thisProcessOwner();
    Journal journal(connection);
    journal.prepareStatements();
    // Looked at without a write first: nearly every start finds nothing to
    // do, and a write would fail on a database the user may only read.
    Journal::Run found;
    switch (journal.read(found)) {
    case Journal::Status::Empty:
        return {};
    case Journal::Status::Damaged:
        // Reported once: what cannot be trusted is not kept to be reported
        // again at every start.
        journal.discard();
        return {Outcome::Damaged};
    case Journal::Status::Valid:
        if (!store::runjournal::isUnfinished(found.phase))
            return {};
        break;
    }
    const Journal::Claim claim = journal.claim(Journal::Purpose::Recover, platform::thisProcessOwner(), unproven);
    switch (claim.outcome) {
    case Journal::ClaimOutcome::Nothing:
    case Journal::ClaimOutcome::OwnerAlive:
        // Another copy of the program, started earlier, may be running this
        // very run: taking its copies away under it would lose the files it
        // deletes.
        return {};
    case Journal::ClaimOutcome::OwnerUnknown:
        return {Outcome::OwnerUnknown};
    case Journal::ClaimOutcome::Damaged:
        journal.discard();
        return {Outcome::Damaged};
    case Journal::ClaimOutcome::Claimed:
        break;
    }
    const Journal::Run &run = claim.run;
    const runfiles::Place place = runfiles::placeOf(run);
    // A folder put in the place of the run's since is not touched: the run
    // stays unfinished, for when its folder is back.
    if (place.replaced)
        return {Outcome::FolderReplaced, run.directory, run.files.size()};

    switch (run.phase) {
    case Phase::Planned:
        return endMaking(journal, run, place, progress);
    case Phase::CopiesMade: {
        ProgressReport report(progress, run.files.size());
        report.unstoppable();
        const auto tell = [&report](std::size_t i, const std::string &name) { report.file(i, name); };
        std::vector<Journal::Handled> handled;
        if (run.deleteOld) {
            handled.reserve(run.files.size());
            for (std::size_t i = 0; i < run.files.size(); ++i) {
                tell(i, run.files[i].oldName);
                handled.push_back({i, runfiles::finishDelete(place, run.files[i])});
            }
        }
        journal.recordOldFiles(handled, Phase::DeletesDone);
        return {Outcome::RunFinished, run.directory, run.files.size()};
    }
    case Phase::Undoing: {
        return endTakeBack(journal, run, takeBackFiles(run, progress), Outcome::UndoFinished);
    }
    default:
        return {};
    }
}

} // namespace ops
