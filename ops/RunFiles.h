#pragma once

#include "platform/Directory.h"
#include "store/RunJournal.h"

#include <optional>
#include <string>
#include <system_error>

// What undo and recovery do to one file of a journaled run. Each step looks
// at the files as they are now and acts only where they are still what the
// run left, so that a step done once already (by an undo or a recovery that
// was killed) is found done, and one that no longer applies does nothing.
// Names are resolved against the run's directory, opened once. No step ever
// removes the last name of a file (platform/LastName.h): a name goes only
// while another one holds the same file or its content.
namespace ops::runfiles {

// How the files of one run are to be looked at.
struct Place {
    std::string directory;
    // The directory, opened once: every name is resolved against it, so
    // that a folder renamed or replaced meanwhile does not lead elsewhere.
    platform::Directory dir;
    // The folder at the run's path is not the one the run worked in (put in
    // its place since, or a link to another): nothing may be done there.
    bool replaced = false;
    // The file system numbers each name apart (FUSE): a file's inode number
    // proves nothing, and content decides what is the same.
    bool identityUnproven = false;
    // Copies there may have been written at their new names themselves (the
    // file system has no links), so that one cut short stands there.
    bool copiesInPlace = false;
};
Place placeOf(const store::RunJournal::Run &run);
// Whether `directory`, opened at a run's path, is another folder than the
// one the journal knows (`journaled`, where it holds one).
bool folderReplaced(const platform::Directory &directory, const std::optional<platform::FileIdentity> &journaled);

// What became of a file when its run was taken back. Each way of staying
// under its new name says why, for the user to put right.
enum class TakenBack {
    Untouched, // the run made nothing for it
    Restored,  // its old name holds it again (or never lost it) and the new name is gone
    Changed,   // its new name no longer holds what the run made (written to, replaced): kept
    NameTaken, // another entry bears its old name, neither the file nor (for a copy) its content: kept
    Differs,   // its old file is still there but no longer what was copied: the copy is kept
    Refused,   // the file system refused the rename or the removal (the error says which): kept
    Gone,      // neither name holds anything any more
};

// Takes back what the run made for `file`: a renamed file (Method::Rename)
// gets its old name back by a no-replace rename while the entry at its new
// name is still the journaled file (its identity; what was written to it
// since is the user's and goes with it), or, where its old name holds that
// very file again (given back at a stop), loses the new name. Otherwise,
// where the old name is free, the
// made entry gets it back (never over an entry that took it meanwhile);
// where the old name still holds the file (a link) or, unless the run deleted
// the old file, a file of the same content, the new name is removed. Only an
// entry that is still what the run made (device, inode, size, modification
// time: the run's own delete of the old name changes the change time) is
// touched. For Refused, `error` (when given) receives the file system's error.
TakenBack takeBack(const Place &place, const store::RunJournal::File &file, std::error_code *error = nullptr);

// Whether the plan was to rename `file` and its new name holds that very
// file (told by the plan's identity), renamed by a run that may not have
// lived to say so.
bool foundRenamed(const Place &place, const store::RunJournal::File &file);

// Whether something stands at `file`'s new name, which was free before the
// run: what a run cut off may have made for it.
bool newNameStands(const Place &place, const store::RunJournal::File &file);

// Whether `file` stands as a run that renamed it leaves it: its old name
// free, its new name the file whose identity the plan journaled.
bool renamed(const Place &place, const store::RunJournal::File &file);

// Takes back what a run killed in its copy phase may have made for `file`:
// a file the plan was to rename, found at its new name, gets its old name
// back as in takeBack, or stays (the file itself is never removed); the
// leftover of a copy at its temporary name goes where the old name holds
// its beginning; the new name, where it was free before the run, goes where
// the old name still holds the same file or its content (a beginning of it
// only where copies are written at the new name itself, and the journal does
// not say the copy was complete). Anything else stays. Untouched where the
// run is not known to have made anything for it; for Refused, `error` (when
// given) receives the file system's error, and `proven` (when given) the
// stamp of a new name the journal did not know of, proven the run's, that
// stays: the journal is to know it from now on.
TakenBack removeUnfinishedCopy(const Place &place, const store::RunJournal::File &file,
                               std::error_code *error = nullptr, std::optional<platform::FileStamp> *proven = nullptr);

// Deletes the old file of a run killed in its deletes, where the new name is
// still what was made and holds the same file (a link) or exactly its
// content (a copy). Returns what became of it.
store::RunJournal::OldFile finishDelete(const Place &place, const store::RunJournal::File &file);

} // namespace ops::runfiles
