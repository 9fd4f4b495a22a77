#pragma once

#include "store/RunJournal.h"

#include <string>
#include <system_error>

// What undo and recovery do to one file of a journaled run. Each step looks
// at the files as they are now and acts only where they are still what the
// run left, so that a step done once already (by an undo or a recovery that
// was killed) is found done, and one that no longer applies does nothing.
// Paths are the run's directory joined to the journaled names.
namespace ops::runfiles {

// What became of a file when its run was taken back.
enum class TakenBack {
    Untouched, // the run made nothing for it
    Restored,  // its old name holds it again (or never lost it) and the new name is gone
    Stayed,    // its new name holds something the undo may not take back: kept
    Gone,      // neither name holds anything any more
};

// Takes back what the run made for `file`: where the old name is free, the
// made entry gets it back (never over an entry that took it meanwhile);
// where the old name still holds the file (a link) or, unless the run deleted
// the old file, a file of the same content, the new name is removed. Only an
// entry that is still what the run made (device, inode, size, modification
// time: the run's own delete of the old name changes the change time) is
// touched.
TakenBack takeBack(const std::string &directory, const store::RunJournal::File &file);

// Removes what a run killed in its copy phase may have made for `file`: the
// new name, where it was free before the run and is now the old file itself
// or a file of exactly its content (and, when the journal has its stamp,
// still what was made), and the leftover of a copy at its temporary name.
// Anything else stays.
void removeUnfinishedCopy(const std::string &directory, const store::RunJournal::File &file);

// Deletes the old file of a run killed in its deletes, where it is still what
// the run linked (its stamp) or, for a copy, has exactly the content of the
// copy, which is still what was made. Returns what became of it.
store::RunJournal::OldFile finishDelete(const std::string &directory, const store::RunJournal::File &file);

// Whether `b` is a regular file (not a symbolic link) holding the bytes of
// the regular file `a`. Never blocks on a FIFO.
bool sameContent(const std::string &a, const std::string &b);

} // namespace ops::runfiles
