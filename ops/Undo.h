#pragma once

#include "ops/ListOrigin.h"
#include "ops/Search.h"
#include "store/RunJournal.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace store {
class Connection;
class Dataset;
} // namespace store

namespace ops {

class Progress;

// What an undo would take back, as the journal's head tells it.
struct UndoableRun {
    std::string directory;
    std::size_t files = 0;
    // The run was made by this process and not taken back in part since: an
    // undo of it is what the user just did being taken back, not a run of
    // an earlier start (or one this start recovered) that the user may have
    // forgotten.
    bool madeByThisProcess = false;
};
// The run an undo would take back: one that finished, or stopped at a failed
// copy after making some new names, and was not taken back yet, or only in
// part; nullopt when there is none. Told by the journal's head: the undo
// itself checks the whole journal first.
std::optional<UndoableRun> undoableRun(store::Connection &connection);

// A file an undo could not take back, and why: it stays under its new name.
struct KeptFile {
    enum class Why {
        Changed,   // its new name was written to or replaced since the run
        NameTaken, // another entry bears its old name
        Differs,   // its old file is still there, with other content than the copy
        Refused,   // the file system refused (code says how)
        Gone,      // neither name holds anything
    };
    std::string oldName;
    std::string newName;
    Why why = Why::Changed;
    // Refused: the Windows-style code of the error.
    std::uint32_t code = 0;
};

// What taking back the files of a journaled run came to.
struct TakeBackTally {
    // The run's files that bear their old names again (or never lost them),
    // in the run's order: the list the undo shows.
    std::vector<std::string> restored;
    // The files whose new names the undo could not take back, and which
    // they are, in the run's order.
    std::size_t kept = 0;
    std::vector<KeptFile> keptFiles = {};
    // How many files this undo gave their old names back.
    std::size_t restoredFiles = 0;
    // Per file of the run: taken back (or never touched), so that a later
    // undo leaves it.
    std::vector<bool> takenBack;
    // The error of the flush that puts what was taken back on the disk.
    std::error_code flushed = {};
    // New names the journal did not know of, found the run's and kept: they
    // are journaled as made, so that a later undo tries them again.
    std::vector<store::RunJournal::Made> learnt = {};
};

// How many of the files kept are named (the rest are counted).
inline constexpr std::size_t kNamedKeptFiles = 5;

// What is taken back: a run that ended (what it made, as journaled), or one
// cut off while it made its new names (what it may have made).
enum class TakeBackOf { EndedRun, UnfinishedRun };

// Takes back every file of `run` (see runfiles::takeBack, and
// runfiles::removeUnfinishedCopy for an unfinished run) that an earlier undo
// did not, then flushes what it changed. Safe to repeat: a file taken back
// already is found so. `progress` hears of every file; an undo is never
// stopped half-way.
TakeBackTally takeBackFiles(const store::RunJournal::Run &run, Progress *progress = nullptr,
                            TakeBackOf of = TakeBackOf::EndedRun);

struct UndoResult {
    enum class Outcome {
        NothingToUndo,  // nothing done, nothing to show
        Damaged,        // nothing done: the journal failed its checks and is dropped
        Undone,         // the run is taken back; the table holds the restored files' list
        FolderReplaced, // nothing done: the folder at the run's path is not the one it
                        // worked in (origin.directory names it); the journal stays
    };
    Outcome outcome = Outcome::NothingToUndo;
    std::size_t kept = 0;
    std::vector<KeptFile> keptFiles = {};
    // How many files it gave their old names back.
    std::size_t restoredFiles = 0;
    int listed = 0;
    // The list written: the run's directory and the rows' fingerprint.
    ListOrigin origin = {};
};

// Takes back the last modify run, as journaled in the database of
// `scratch`'s connection: the undo is journaled durably before the first file
// changes, so that one killed half-way is finished at the next start. Then
// the files that bear their old names again are written into the file-list
// table as a search writes its list, through `scratch`. Errors of the data
// layer propagate; the caller refreshes the list after Undone.
UndoResult undoLastRun(store::Dataset &scratch, Progress *progress = nullptr);

// The same, the list of restored files written by `write` (ops::writeApart
// keeps it apart from the table, and from a window's list beside it).
UndoResult undoLastRun(store::Connection &connection, const ListWriter &write, Progress *progress = nullptr);

// The list the last undo wrote, written again by `write` from the journal:
// the files of a run taken back (Undone or PartlyUndone) that bear their old
// names, in the run's order, as a redo takes them. Nullopt, with nothing
// written, when the journal holds no run taken back.
std::optional<ListOrigin> lastUndoList(store::Connection &connection, const ListWriter &write);

} // namespace ops
