#pragma once

#include "platform/FileStamp.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace store {

class Connection;

// The journal table's vocabulary. It sits beside the file-list table in the
// same database and holds the last modify run only: row 0 is the run itself
// (its phase, its directory, whether its old files go, the process running
// it, how many files it has), the rows after it hold the run's files, a chunk
// of them each (their names, how each new name was made and the stamp of what
// was made, what became of each old file).
namespace runjournal {

inline const QString table = QStringLiteral("KelvaraJournal");

// Makes the table where it is missing: a database made before the journal
// existed gets it at the first run, and its file list stays as it was.
extern const char *const createStatement;

} // namespace runjournal

// The journal of the last modify run, read and written through the program's
// one connection. Every write is one transaction; the writes that must be on
// stable storage before the caller touches a file (the plan, the stamps
// before the deletes, the start of an undo) are committed with a full sync,
// and refuse to run inside a transaction that someone else holds, which they
// could not commit. The others join such a transaction. Errors of the engine
// are DataError.
class RunJournal {
public:
    enum class Phase : int {
        None = 0,        // no run journaled (or no journal table yet)
        Planned = 1,     // the plan is written; new names are being made
        CopiesMade = 2,  // every new name is made (and synced, if old files go); old files are being deleted
        Stopped = 3,     // the run stopped at a failed copy; the new names it made stay
        DeletesDone = 4, // a run interrupted in its deletes was finished at start-up
        Finished = 5,    // every delete done and every row disabled
        Undoing = 6,     // an undo is taking the run back
        Undone = 7,      // taken back: there is nothing left to undo
    };
    enum class Method : int { Link = 1, Copy = 2 };
    enum class OldFile : int { Pending = 0, Deleted = 1, Kept = 2 };

    struct File {
        std::string oldName; // relative to the run's directory, as listed
        std::string newName; // relative to the run's directory
        bool newNameWasFree = true;
        // Set together once the new name is made.
        std::optional<Method> method;
        std::optional<platform::FileStamp> stamp;
        OldFile oldFile = OldFile::Pending;
    };
    struct Run {
        Phase phase = Phase::None;
        std::string directory;
        bool deleteOld = false;
        // Which process works on the run, in its writer's words; empty when
        // unknown.
        std::string owner;
        std::vector<File> files;
    };
    struct Made {
        std::size_t index;
        Method method;
        platform::FileStamp stamp;
    };
    struct Handled {
        std::size_t index;
        OldFile oldFile;
    };
    // Full: on stable storage when the call returns. Normal: safe from the
    // program being killed, not from a power cut (what is lost then is
    // looked at again by whoever reads the journal next).
    enum class Sync { Full, Normal };

    explicit RunJournal(Connection &connection);

    // The phase alone, without reading the files. None when there is no
    // journal table.
    Phase phase() const;
    // How many files have their new name made.
    std::size_t madeCount() const;
    Run read() const;

    // Replaces whatever was journaled by a new run's plan, durably: the
    // files' names and whether each new name was free (the rest of each File
    // comes later).
    void writePlan(const std::string &directory, bool deleteOld, const std::vector<File> &files,
                   const std::string &owner);
    // The same, the files read one at a time: `next` fills in the names and
    // newNameWasFree of the next file and is called `count` times, in order,
    // so that no one holds every name at once.
    void writePlan(const std::string &directory, bool deleteOld, std::size_t count,
                   const std::function<void(File &)> &next, const std::string &owner);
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
    // Whether the database file lies on the file system that holds
    // `directory`, so that a sync of that file system (syncfs) puts what was
    // written at Sync::Normal on stable storage too. False when either
    // cannot be looked at.
    bool onFileSystemOf(const std::string &directory) const;
    // A new phase; with `owner`, the process that now works on the run (an
    // undo).
    void setPhase(Phase phase, Sync sync, const std::optional<std::string> &owner = std::nullopt);

private:
    template <typename Work> void write(Sync sync, const Work &work);

    Connection &connection_;
};

} // namespace store
