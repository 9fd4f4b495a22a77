#include "ops/Undo.h"

#include "ops/Progress.h"
#include "ops/RunFiles.h"
#include "ops/Search.h"
#include "platform/FileIdentity.h"
#include "platform/Path.h"
#include "platform/ProcessOwner.h"
#include "store/Dataset.h"

namespace ops {

using Journal = store::RunJournal;
using Phase = Journal::Phase;

bool canUndo(store::Connection &connection)
{
    const Journal journal(connection);
    switch (journal.phase()) {
    case Phase::Finished:
    case Phase::DeletesDone:
        return true;
    case Phase::Stopped:
        return journal.madeCount() > 0;
    default:
        return false;
    }
}

TakeBackTally takeBackFiles(const Journal::Run &run, Progress *progress)
{
    using runfiles::TakenBack;
    TakeBackTally tally;
    Progress::State state;
    state.filesTotal = run.files.size();
    if (progress)
        progress->setStoppable(false);
    for (const Journal::File &file : run.files) {
        if (progress) {
            state.currentName = file.newName;
            progress->update(state);
            ++state.filesDone;
        }
        switch (runfiles::takeBack(run.directory, file)) {
        case TakenBack::Untouched:
            // A file the run never reached is listed again if it is still there.
            if (platform::identityOf(platform::joinPath(run.directory, file.oldName), platform::Links::NoFollow))
                tally.restored.push_back(file.oldName);
            break;
        case TakenBack::Restored:
            tally.restored.push_back(file.oldName);
            break;
        case TakenBack::Stayed:
        case TakenBack::Gone:
            ++tally.kept;
            break;
        }
    }
    return tally;
}

UndoResult undoLastRun(store::Dataset &scratch, Progress *progress)
{
    store::Connection &connection = *scratch.connection();
    if (!canUndo(connection))
        return {};
    Journal journal(connection);
    const Journal::Run run = journal.read();
    journal.setPhase(Phase::Undoing, Journal::Sync::Full, platform::thisProcessOwner());
    const TakeBackTally tally = takeBackFiles(run, progress);
    // Lost to a power cut, the undo is done again at the next start, and
    // finds its files taken back.
    journal.setPhase(Phase::Undone, Journal::Sync::Normal);

    std::size_t next = 0;
    const WrittenList written = writeList(scratch, [&](std::string_view &name) {
        if (next == tally.restored.size())
            return false;
        name = tally.restored[next++];
        return true;
    });
    UndoResult result;
    result.outcome = UndoResult::Outcome::Undone;
    result.kept = tally.kept;
    result.listed = written.count;
    result.origin = {run.directory, written.fingerprint};
    return result;
}

} // namespace ops
