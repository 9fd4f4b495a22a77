#pragma once

#include <string>
#include <system_error>

#include "platform/FileStamp.h"

namespace platform {

class Directory;

// What became of a link.
enum class LinkOutcome {
    Linked,      // the new name is the old file (same device and inode)
    CopyInstead, // no link can be made here; a copy gives the same outcome
    Failed,      // neither a link nor a copy would do; `error` says why
};

struct LinkResult {
    LinkOutcome outcome = LinkOutcome::Failed;
    // Why it is not Linked: for CopyInstead the reason (EXDEV, EPERM, EMLINK,
    // EOPNOTSUPP, ENOSYS, EINVAL, FileError::ReadOnlyFile), for Failed the
    // failure.
    std::error_code error;
    // Linked only: the old name's stamp right after the link, which changed
    // the file's change time; the one the delete of the old name is to be
    // checked against.
    FileStamp stamp;
    // Linked only: the new name's stamp right after the link. The same as
    // `stamp` where the file system keeps one inode number for a file; on
    // one that numbers each name (FUSE), the new name's own.
    FileStamp madeStamp;
};

// Gives the file `from` the further name `to`, as the first half of a rename
// whose second half is the delete of `from`. Never replaces anything: a taken
// name fails, whatever it holds. `from` is not followed when it is a symbolic
// link. Names are byte strings, resolved against their directories.
//
// CopyInstead, nothing done, where the file system or the file do not allow
// the link: another file system (EXDEV), no hard links there (EPERM,
// EOPNOTSUPP, ENOSYS, EINVAL, as on FAT and exFAT), too many links
// (EMLINK), an old file without its owner's write bit
// (FileError::ReadOnlyFile: the delete would refuse it, leaving two names of
// one file where a copy leaves two files), and a symbolic link to a regular
// file (the copy copies the file it leads to).
//
// Failed, nothing done, as the copy would fail:
//   ENOENT (2)                    `from` missing, or a directory of `to` missing,
//   FileError::NotRegularFile (5) `from` is no regular file and leads to none,
//   FileError::SameFile (32)      `to` is `from` itself (a hard or symbolic link to it),
//   EEXIST (80)                   `to` is taken by anything else,
//   EINVAL (123)                  `to` has the form of a copy's temporary name,
//   ENAMETOOLONG (206), EACCES/EROFS (5), ENOSPC (112), and other errors of linkat.
// The fault seam's beforeLink is asked first; a code it returns is taken as
// the error of linkat and sorted as above (EXDEV gives CopyInstead).
LinkResult linkFile(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                    const std::string &to);

// Whether the file system holding `directory` gives a file further names:
// not FAT, not exFAT (in the kernel or through FUSE as "fuseblk").
bool hardLinksAllowed(const Directory &directory);

// What linkFile would come to for these names as they stand, told by
// looking only: nothing is made. Linked means the link is expected to be
// made. The old file is judged as linkFile judges it (missing, no regular
// file, a symbolic link, no write bit); besides, a directory of `to` missing
// fails with ENOENT, a last component too long with ENAMETOOLONG, and a file
// at its limit of links (EMLINK), another file system (EXDEV) or
// `linksAllowed` false give CopyInstead. Whether `to` is free is not looked
// at: the run's own look does that.
LinkResult expectLink(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                      const std::string &to, bool linksAllowed);

// Whether a name can be made in `sub` (relative to `directory`; empty for
// the directory itself) by this process: the error a new name there would
// meet (EACCES for a folder the user cannot write, EROFS on a read-only
// mount, ENOENT where it is missing), empty where it would not.
std::error_code expectWritable(const Directory &directory, const std::string &sub);

} // namespace platform
