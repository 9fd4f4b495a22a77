/*
 * Finishes or takes back a modify or undo run that the journal still records as unfinished. The
 * work runs under the long-work window, and the user is then told the outcome. atStart does this
 * at launch without taking over a run whose owner cannot be proven. When the outcome is
 * OwnerUnknown, endUnproven asks the user first and then recovers with TakeOver. endUnfinished
 * does the same for a run this process left, and unfinishedStands tells whether any such record
 * remains.
 */
#include "app/RunRecovery.h"

#include "app/LongWork.h"
#include "app/Messages.h"
#include "app/RunTexts.h"
#include "app/UndoTexts.h"
#include "store/Connection.h"
#include "store/DataError.h"

RunRecovery::RunRecovery(store::Connection &connection, LongWork &longWork, const platform::CodePage &codePage)
    : connection_(connection), longWork_(longWork), codePage_(codePage)
{
}

void RunRecovery::atStart()
{
    const std::optional<ops::RecoveryResult> result = recover(store::RunJournal::Unproven::Leave);
    // An empty result from the long work ends here with nothing shown.
    if (!result)
        return;
    if (result->outcome == ops::RecoveryResult::Outcome::OwnerUnknown)
        endUnproven();
    else
        show(*result);
}

void RunRecovery::endUnfinished()
{
    bool own = false;
    try {
        own = store::RunJournal(connection_).unfinishedOfThisProcess();
    } catch (const store::DataError &) {
        // Reading the journal again reports it.
    }
    // A journal that fails to read leaves `own` false, so the case goes to endUnproven, which asks
    // before acting.
    if (!own) {
        endUnproven();
        return;
    }
    const std::optional<ops::RecoveryResult> result = recover(store::RunJournal::Unproven::Leave);
    if (!result)
        return;
    show(*result);
    // Where the user knows the folder will not come back, the record goes,
    // so that the program can run again; nothing in the folder is touched.
    if (result->outcome == ops::RecoveryResult::Outcome::FolderReplaced
        && messages().ask(undotexts::giveUpQuestion(), Messages::Buttons::YesNoDefaultNo))
        store::RunJournal(connection_).discard();
}

bool RunRecovery::unfinishedStands() const
{
    try {
        const store::RunJournal journal(connection_);
        // A journal that cannot be read counts as holding no unfinished run.
        return journal.unfinishedOfUnprovenOwner() || journal.unfinishedOfThisProcess();
    } catch (const store::DataError &) {
        return false;
    }
}

std::optional<ops::RecoveryResult> RunRecovery::recover(store::RunJournal::Unproven unproven)
{
    // Whether the run is finished or taken back is known only at its end.
    return longWork_.run(undotexts::recoveringCaption(), LongWork::Kind::Other, [&](ops::Progress &progress) {
        return ops::recoverInterruptedRun(connection_, &progress, unproven);
    });
}

void RunRecovery::endUnproven()
{
    // The question defaults to No. Declining returns without recovering, so the record is left as
    // it stands.
    if (!messages().ask(runtexts::unprovenOwnerQuestion(), Messages::Buttons::YesNoDefaultNo))
        return;
    // TakeOver lets recovery act on the run even though its owner is unproven.
    if (const std::optional<ops::RecoveryResult> result = recover(store::RunJournal::Unproven::TakeOver))
        show(*result);
}

void RunRecovery::show(const ops::RecoveryResult &result) const
{
    using Outcome = ops::RecoveryResult::Outcome;
    // The four outcomes where recovery reached a known end share one message built from the
    // result. OwnerUnknown reuses the run's text for a busy journal.
    switch (result.outcome) {
    case Outcome::Nothing:
        return;
    case Outcome::RunUndone:
    case Outcome::RunFinished:
    case Outcome::UndoFinished:
    case Outcome::FolderReplaced:
        messages().showMessage(undotexts::recovered(result, codePage_));
        return;
    case Outcome::Damaged:
        messages().showMessage(undotexts::damagedText());
        return;
    case Outcome::OwnerUnknown:
        messages().showMessage(runtexts::runStopText({ops::ModifyResult::Outcome::JournalBusy}));
        return;
    }
}
