#include "ops/Recovery.h"

#include "ops/Progress.h"
#include "ops/RunFiles.h"
#include "ops/Undo.h"
#include "platform/ProcessOwner.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/RunJournal.h"

#include <vector>

namespace ops {

using Journal = store::RunJournal;
using Phase = Journal::Phase;
using Outcome = RecoveryResult::Outcome;

RecoveryResult recoverInterruptedRun(store::Connection &connection, Progress *progress)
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
    if (platform::ownerIsAnotherLiveProcess(run.owner))
        return {};

    Progress::State state;
    state.filesTotal = run.files.size();
    if (progress)
        progress->setStoppable(false);
    const auto tell = [&](std::size_t i, const std::string &name) {
        if (!progress)
            return;
        state.filesDone = i;
        state.currentName = name;
        progress->update(state);
    };

    switch (run.phase) {
    case Phase::Planned:
        for (std::size_t i = 0; i < run.files.size(); ++i) {
            tell(i, run.files[i].newName);
            runfiles::removeUnfinishedCopy(run.directory, run.files[i]);
        }
        journal.setPhase(Phase::Undone, Journal::Sync::Normal);
        return {Outcome::RunUndone};
    case Phase::CopiesMade: {
        std::vector<Journal::Handled> handled;
        if (run.deleteOld) {
            handled.reserve(run.files.size());
            for (std::size_t i = 0; i < run.files.size(); ++i) {
                tell(i, run.files[i].oldName);
                handled.push_back({i, runfiles::finishDelete(run.directory, run.files[i])});
            }
        }
        journal.recordOldFiles(handled, Phase::DeletesDone);
        return {Outcome::RunFinished};
    }
    case Phase::Undoing: {
        const TakeBackTally tally = takeBackFiles(run, progress);
        journal.setPhase(Phase::Undone, Journal::Sync::Normal);
        return {Outcome::UndoFinished, tally.kept};
    }
    default:
        return {};
    }
}

} // namespace ops
