#pragma once

#include "ops/Undo.h"
#include "store/RunJournal.h"

#include <cstddef>
#include <string>
#include <vector>

namespace store {
class Connection;
}

namespace ops {

class Progress;

struct RecoveryResult {
    enum class Outcome {
        Nothing,        // no run was interrupted (or another live copy of the program is still at it)
        RunUndone,      // a run killed in its copy phase: its new names are removed
        RunFinished,    // a run killed after its copies were made: its deletes are done
        UndoFinished,   // an undo killed half-way: it is finished
        Damaged,        // the journal failed a check: nothing was done, and it is discarded
        FolderReplaced, // the folder at the run's path is not the one the run worked in
                        // (put in its place since, or a link to another): nothing was done,
                        // and the run stays unfinished
        OwnerUnknown,   // an unfinished run whose owner cannot be proven to have ended
                        // (another machine, another process-number space, none
                        // recorded): nothing was done, and it stays
    };
    Outcome outcome = Outcome::Nothing;
    // RunUndone, RunFinished, UndoFinished: the run's folder and how many
    // files it had.
    std::string directory = {};
    std::size_t files = 0;
    // RunUndone, UndoFinished: the files whose new names could not be taken
    // back (kept in the journal for a later undo).
    std::size_t kept = 0;
    std::vector<KeptFile> keptFiles = {};
    std::size_t restoredFiles = 0;
};

// Brings a modify run or an undo that the journal shows interrupted to one
// end, before the start-up reset: a run killed before every new name was made
// is taken back (each new name it made that is still what it made is
// removed; its old files were never touched), a run killed later is finished
// (the remaining deletes, each only where the old file is still what was
// copied or linked), an undo is finished. The journal is claimed first, in
// one transaction with its reading, and only the run read there is acted on.
// Every step looks at the files as they are, so a recovery that is killed
// itself is done again at the next start. A database that cannot be opened
// has nothing to recover: the reset reports it. Other errors of the data
// layer propagate.
// `progress` hears of every file; a recovery is never stopped half-way.
//
// A run whose owner cannot be proven to have ended (OwnerUnknown) is left
// alone unless `unproven` says to take it over: the user has said that no
// other copy of the program is running.
RecoveryResult recoverInterruptedRun(store::Connection &connection, Progress *progress = nullptr,
                                     store::RunJournal::Unproven unproven = store::RunJournal::Unproven::Leave);

} // namespace ops
