#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "platform/FileStamp.h"

// The one rule of everything that removes a name a run made or left: the
// last name of a file is never removed. A name goes only while
//   - it is a regular file, looked at without following links (a symbolic
//     link, a directory or anything else at that name stays);
//   - another name, its keeper, still holds the same file, or byte for byte
//     its content, read through descriptors opened without following links;
//   - right before the unlink, it still has the stamp it had when it was
//     compared (a save by another program in between keeps it).
// Whatever fails a check stays; the caller counts it.
namespace platform {

class Directory;

// What the keeper must hold for the name to go.
enum class Keeps {
    SameFile,    // the very file: the name and the keeper are two names of it
    SameContent, // that, or a file of exactly the same bytes
    // That, or a file the name's bytes begin: for an entry a run itself was
    // writing (a copy's temporary name, a copy written in place where no
    // other way exists), which holds nothing the keeper lacks.
    ContentPrefix,
};

struct Removal {
    Keeps keeps = Keeps::SameContent;
    // When set, the name must moreover have this stamp when first looked at.
    std::optional<FileStamp> expected;
    // When set, compared without the file's identity: on a file system that
    // gives each name an inode number of its own (identitiesProvable), the
    // same file's two names look like two files, and its own number can
    // change from one look to the next.
    bool identityUnproven = false;
};

// Removes `name` only while the rule above holds with `keeper`. Relative
// paths are resolved against the working directory. Fails, removing
// nothing, with
//   ENOENT (2)                     the name is gone (or the keeper is),
//   FileError::NotRegularFile (5)  the name or the keeper is no regular file,
//   FileError::ChangedSince (1006) the keeper holds neither the file nor its
//                                  content, or either changed while they
//                                  were compared, or the name lacks `expected`,
//   or the error of a look, an open, a read or the unlink.
// The fault seam's beforeDelete is asked after the comparison, right before
// the last look at the name.
std::error_code removeRedundantName(const std::string &name, const std::string &keeper, const Removal &removal);

// The same, `name` and `keeper` resolved against `directory`.
std::error_code removeRedundantName(const Directory &directory, const std::string &name, const std::string &keeper,
                                    const Removal &removal);

// The same for a name whose keeper is another name relative to `at` (a
// directory descriptor or AT_FDCWD).
std::error_code removeRedundantNameAt(int at, const std::string &name, const std::string &keeper,
                                      const Removal &removal, const std::string &pathForSeam);

// The same for a name whose keeper is a file the caller holds open (`keeperFd`,
// a regular file): a copy's leftover temporary, proven against the file being
// copied. `at` is a directory descriptor or AT_FDCWD.
std::error_code removeRedundantNameAt(int at, const std::string &name, int keeperFd, const Removal &removal,
                                      const std::string &pathForSeam);

// The delete of an old file whose new name the run made: the old name goes
// only while the new one still has `madeStamp` (the stamp it had right after
// it was made, so that it still holds what was linked or copied) and the old
// one still has `oldStamp` (what it was right after its link, or as it was
// copied), and is a regular file. For a link where inode numbers tell (the
// two stamps are one), the old name's own look suffices: the file still has
// two names and has not changed since the link, so the new name is the
// link made. Fails, deleting nothing, with
//   ENOENT (2)                     the old name is gone,
//   FileError::NotRegularFile (5)  it is no regular file (a listed symbolic link),
//   FileError::ReadOnlyFile (5)    it is read-only, which the delete refuses,
//   FileError::ChangedSince (1006) either name is not what it was,
//   or the error of the look or the unlink.
// The fault seam's beforeDelete is asked after the look at the new name.
// With `identityUnproven` (see Removal), inode numbers are left out of both
// comparisons: such a file system can give a name a new one at any time.
std::error_code deleteOldName(const Directory &directory, const std::string &oldName, const FileStamp &oldStamp,
                              const std::string &newName, const FileStamp &madeStamp, bool identityUnproven);

// Whether the file system holding `path` keeps one inode number for every
// name of a file, so that two names that give the same number are one file
// and a file keeps its number. Not so on FUSE mounts (a network share
// through sshfs, exFAT through exfat-fuse), which number each name as they
// meet it. True when the file system cannot be looked at.
bool identitiesProvable(const std::string &path);

// Two stamps of one entry taken at different moments are of the same,
// unchanged file; with `identityUnproven`, the inode number is left out.
bool sameStamp(const FileStamp &now, const FileStamp &then, bool identityUnproven);

} // namespace platform
