#pragma once

#include "platform/FileStamp.h"
#include "store/Connection.h"
#include "store/JournalRecord.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The journal table's vocabulary. It sits beside the file-list table in the
// same database and holds the last modify run only: row 0 is the run itself
// (its phase, its directory, whether its old files go, the process running
// it, how many files it has, the journal's version), the rows after it hold
// the run's files, a chunk of them each (their names, how each new name was
// made and the stamp of what was made, what became of each old file, which
// an undo took back).
namespace runjournal {

// The table's name in Namelot.mdb. Databases already on users' disks hold
// their journal under it: it never changes.
inline constexpr char table[] = "KelvaraJournal";

// Makes the table where it is missing: a database made before the journal
// existed gets it at the first run, and its file list stays as it was.
extern const QByteArray createStatement;

} // namespace runjournal

// The journal of the last modify run, read and written through the program's
// one connection. Every write is one transaction; the writes that must be on
// stable storage before the caller touches a file (the plan, the stamps
// before the deletes, the start of an undo) are committed with a full sync,
// and refuse to run inside a transaction that someone else holds, which they
// could not commit. The others join such a transaction. Errors of the engine
// are DataError.
//
// What is read is input: Namelot.mdb is whatever file the program finds
// where it starts. Nothing acts on a journal before it is checked whole
// (decode), and recovery and undo act only on the run they claimed.
class RunJournal {
public:
    // What the journal holds (store/JournalRecord.h), by the names its
    // callers know.
    using Phase = runjournal::Phase;
    using Method = store::Method;
    using OldFile = runjournal::OldFile;
    using File = runjournal::File;
    using Run = runjournal::Run;
    struct Made {
        std::size_t index;
        Method method;
        platform::FileStamp stamp;
    };
    struct Handled {
        std::size_t index;
        OldFile oldFile;
    };
    // What a write at Sync::Normal loses to a power cut is looked at again
    // by whoever reads the journal next.
    using Sync = store::Sync;
    using Stored = runjournal::Stored;
    using Status = runjournal::Status;

    // Checks every part of `stored` and fills `run` only when it is valid: a
    // known version, bare old names and new names below the directory, an
    // absolute directory, counts no larger than the bytes stored can hold,
    // a known value in every field. Allocates in proportion to the bytes
    // given, whatever the counts claim.
    static Status decode(const Stored &stored, Run &run);
    explicit RunJournal(Connection &connection);

    // What the head of a journal an undo can take back says of its run:
    // enough to tell the user what an undo would take back.
    struct Head {
        Phase phase = Phase::None;
        std::string directory;
        std::optional<platform::FileIdentity> directoryIdentity;
        std::size_t files = 0;
        std::string owner;
    };
    // The head when the journal looks like one an undo can take back (a run
    // that finished, or stopped after making some new names, or that an undo
    // left in part), else nullopt. Told by its head and, for a stopped run,
    // its methods alone: cheap enough for every look at the window's menu.
    // The undo's claim checks the whole journal before anything is done.
    std::optional<Head> undoableHead() const;
    // The journal as it stands, checked; a Damaged one leaves `run` empty.
    Status read(Run &run) const;

    // What claim() found.
    enum class ClaimOutcome {
        Nothing,      // nothing for this purpose: no run, or one in another phase
        Claimed,      // the run is this process's now; act on claimed.run only
        OwnerAlive,   // another copy of the program is at work on it
        OwnerUnknown, // its owner cannot be proven to have ended (another machine,
                      // another process-number space, none recorded)
        Damaged,      // the journal fails a check; nothing may act on it
    };
    enum class Purpose {
        Recover, // an unfinished run or undo (runjournal::isUnfinished), at start or after a stop
        Undo,    // a run that an undo can take back; its phase becomes Undoing, durably
    };
    struct Claim {
        ClaimOutcome outcome = ClaimOutcome::Nothing;
        Run run;
    };
    // Whom an unfinished run's owner cannot be proven to have ended: left
    // alone, or, once the user has said that no other copy of the program
    // is running, taken over as if it had ended. An owner proven alive is
    // never taken over.
    enum class Unproven { Leave, TakeOver };
    // Reads the journal, checks it and, when it serves `purpose` and no other
    // live (or, unless taken over, unprovably ended) process owns it, names
    // `owner` as its owner, all in one write transaction: two programs on one
    // database never act on one run, and neither acts on a run the other has
    // replaced since.
    Claim claim(Purpose purpose, const std::string &owner, Unproven unproven = Unproven::Leave);
    // Whether an unfinished run or undo stands in the journal whose owner
    // cannot be proven to have ended (nor to be alive): cheap enough for
    // every look at the window's menu.
    bool unfinishedOfUnprovenOwner() const;
    // Whether an unfinished run or undo of this very process stands in the
    // journal: one that a failure of the journal left as it stands, to be
    // ended before another run starts.
    bool unfinishedOfThisProcess() const;

    // Prepares the statements a run writes its journal with and keeps them
    // on the connection, so that the first run does not prepare them in the
    // middle of its plan. Nothing is read or written; a failure is dropped.
    void prepareStatements() noexcept;

    // Replaces whatever was journaled by a new run's plan, durably: the
    // files' names and whether each new name was free (the rest of each File
    // comes later). False, with nothing written, while an unfinished run or
    // undo stands in the journal whose process is alive (this one too) or
    // cannot be proven to have ended. The files are read one at a time: `next`
    // gives the next file and is called `count` times, in order, so that no
    // one holds every name at once.
    bool writePlan(const std::string &directory, bool deleteOld, std::size_t count,
                   const std::function<PlannedFile()> &next, const std::string &owner,
                   const std::optional<platform::FileIdentity> &directoryIdentity = std::nullopt);
    // New names made, written a chunk at a time: the rows of the chunks that
    // `made` falls in are written again, each holding exactly the files of
    // `made` in it; the rows of other chunks stay (a new plan drops them
    // all). With `phase`, the phase it leads to.
    void recordMade(const std::vector<Made> &made, std::optional<Phase> phase, Sync sync);
    // The chunk that file `file` is journaled in.
    static std::size_t chunkOf(std::size_t file);
    // What became of every old file handled so far, with the phase, if any,
    // that follows. Not synced: whoever reads the journal after a crash looks
    // at the files again. Joins a transaction the connection already holds
    // (the run's write batch), so that it commits with the rows.
    void recordOldFiles(const std::vector<Handled> &handled, std::optional<Phase> phase);
    // The end of an undo: which files are taken back (takenBack[i] for file
    // i), and Undone when all are, else PartlyUndone. Not synced: an undo
    // lost to a power cut is finished again at the next start.
    void recordUndo(const std::vector<bool> &takenBack);
    // A new phase; with `owner`, the process that now works on the run.
    void setPhase(Phase phase, Sync sync, const std::optional<std::string> &owner = std::nullopt);
    // Drops whatever is journaled (a damaged journal, once it was reported).
    void discard();

private:
    template <typename Work> void write(Sync sync, const Work &work);

    Connection &connection_;
};

} // namespace store
