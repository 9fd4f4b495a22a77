#pragma once

#include "platform/FileStamp.h"
#include "store/RunFile.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the journal holds of the last modify run, as plain values: what
// RunJournal reads and writes, and what its byte format (JournalCodec)
// encodes. Both build on these; these know of neither.
namespace store::runjournal {

enum class Phase : int {
    None = 0,         // no run journaled (or no journal table yet)
    Planned = 1,      // the plan is written; new names are being made
    CopiesMade = 2,   // every new name is made (and synced, if old files go); old files are being deleted
    Stopped = 3,      // the run stopped at a failed copy; the new names it made stay
    DeletesDone = 4,  // a run interrupted in its deletes was finished at start-up
    Finished = 5,     // every delete done and every row disabled
    Undoing = 6,      // an undo is taking the run back
    Undone = 7,       // taken back: there is nothing left to undo
    PartlyUndone = 8, // an undo left some files; a later undo tries those again
};

// Whether a run or undo in `phase` was cut off before its end: the phases
// that a start recovers, and that another process's run may still be in.
inline bool isUnfinished(Phase phase)
{
    return phase == Phase::Planned || phase == Phase::CopiesMade || phase == Phase::Undoing;
}

enum class OldFile : int { Pending = 0, Deleted = 1, Kept = 2 };

struct File : PlannedFile {
    // Set together once the new name is made.
    std::optional<Method> method;
    std::optional<platform::FileStamp> stamp;
    OldFile oldFile = OldFile::Pending;
    // An undo found it taken back (or never touched): a later undo
    // leaves it.
    bool takenBack = false;
};

struct Run {
    Phase phase = Phase::None;
    std::string directory;
    // The directory's identity when the run planned, where the journal
    // holds it: a folder put in its place since is not the run's.
    std::optional<platform::FileIdentity> directoryIdentity;
    bool deleteOld = false;
    // Which process works on the run (platform::thisProcessOwner); empty
    // when unknown.
    std::string owner;
    std::vector<File> files;
};

// The journal's rows as the database holds them, for decode().
struct Stored {
    struct Row {
        std::int64_t entry = 0;
        std::int64_t files = 0;
        QByteArray data;
    };
    bool hasHead = false;
    std::int64_t phase = 0;
    QByteArray directory;
    std::int64_t deleteOld = 0;
    QByteArray owner;
    std::int64_t files = 0;
    QByteArray version;    // the head's Data: null from builds that wrote none
    std::vector<Row> rows; // every row but the head, in Entry order
};

enum class Status {
    Empty,   // nothing journaled
    Valid,   // `run` holds the run
    Damaged, // not what this program writes: nothing may act on it
};

} // namespace store::runjournal
