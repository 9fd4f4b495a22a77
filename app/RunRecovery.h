#pragma once

#include "ops/Recovery.h"
#include "platform/CodePage.h"
#include "store/RunJournal.h"

#include <optional>

class LongWork;
namespace store {
class Connection;
}

// Ends a run or an undo that the journal shows unfinished, under the
// window's long work, and says how it ended. The window calls it at its
// start and from "结束上次未完成的修改"; the files are the ops' business
// (ops::recoverInterruptedRun), the questions and messages are this unit's.
//
// A run whose program cannot be proven to have ended (a journal that
// recorded no owner, a database on a shared folder, a system without a
// machine id) would otherwise refuse every run and undo for good: the user,
// who can tell, says whether another copy of the program is at work on it.
class RunRecovery {
public:
    RunRecovery(store::Connection &connection, LongWork &longWork, const platform::CodePage &codePage);

    // At the window's start: a run whose program has ended is brought to its
    // end with no question; one whose program is unproven, after the
    // question.
    void atStart();
    // "结束上次未完成的修改": a run of this program that a failure of the
    // journal left unfinished is ended as a start ends it, with no
    // question, since no other program can be at work on it; any other, after
    // the question. A run whose folder was replaced can be ended by nothing
    // but its folder coming back: the user may give up its record instead.
    void endUnfinished();
    // Whether a run stands that endUnfinished() is for: one of an unproven
    // program, or this program's own. False where the journal cannot be
    // read (reading the list reports that).
    bool unfinishedStands() const;

private:
    // The recovery under the progress window; nullopt when a close request
    // came meanwhile.
    std::optional<ops::RecoveryResult> recover(store::RunJournal::Unproven unproven);
    // Asks whether another copy of the program is running and, if none is,
    // ends the run it cannot prove ended.
    void endUnproven();
    void show(const ops::RecoveryResult &result) const;

    store::Connection &connection_;
    LongWork &longWork_;
    platform::CodePage codePage_;
};
