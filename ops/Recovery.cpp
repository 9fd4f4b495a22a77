#include "ops/Recovery.h"

#include "ops/RunFiles.h"
#include "ops/RunOwner.h"
#include "ops/Undo.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/RunJournal.h"

#include <vector>

namespace ops {

using Journal = store::RunJournal;
using Phase = Journal::Phase;
using Outcome = RecoveryResult::Outcome;

RecoveryResult recoverInterruptedRun(store::Connection &connection)
{
    try {
        connection.ensureOpen();
    } catch (const store::DataError &) {
        return {};
    }
    Journal journal(connection);
    const Phase phase = journal.phase();
    if (phase != Phase::Planned && phase != Phase::CopiesMade && phase != Phase::Undoing)
        return {};
    const Journal::Run run = journal.read();
    // Another copy of the program, started earlier, may be running this very
    // run: taking its copies away under it would lose the files it deletes.
    if (ownerIsAnotherLiveProcess(run.owner))
        return {};

    switch (run.phase) {
    case Phase::Planned:
        for (const Journal::File &file : run.files)
            runfiles::removeUnfinishedCopy(run.directory, file);
        journal.setPhase(Phase::Undone, Journal::Sync::Normal);
        return {Outcome::RunUndone};
    case Phase::CopiesMade: {
        std::vector<Journal::Handled> handled;
        if (run.deleteOld) {
            handled.reserve(run.files.size());
            for (std::size_t i = 0; i < run.files.size(); ++i)
                handled.push_back({i, runfiles::finishDelete(run.directory, run.files[i])});
        }
        journal.recordOldFiles(handled, Phase::DeletesDone);
        return {Outcome::RunFinished};
    }
    case Phase::Undoing: {
        const TakeBackTally tally = takeBackFiles(run);
        journal.setPhase(Phase::Undone, Journal::Sync::Normal);
        return {Outcome::UndoFinished, tally.kept};
    }
    default:
        return {};
    }
}

} // namespace ops
