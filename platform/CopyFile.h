#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/EntryNames.h"
#include "platform/FileError.h"
#include "platform/FileStamp.h"

// The copy of a file to a new name that never replaces what it was not
// allowed to. It reports failure through std::error_code (see FileError.h),
// which windowsErrorCode() turns into the number the user is shown.
namespace platform {

class Directory;

// With Flush::Start the copy's data start on their way to the disk as soon as
// it is written, without waiting for them: for a caller about to make its
// copies durable with syncDirectory, which then finds most of the work done.
enum class Flush { Lazy, Start };

// What a copy may do with an entry that already bears the new name.
enum class Replace {
    // Nothing: the new name is created only while it is free.
    Never,
    // Only the entry that still has the stamp CopyOptions::replaceOnly (one
    // the caller knows to be an identical copy that it made before).
    Stamped,
};

// Told how many bytes of the copy are written, and of how many, after every
// block of it (a megabyte); answering false stops the copy there with
// ECANCELED, leaving nothing at the new name.
using CopyProgress = std::function<bool(std::uint64_t bytesSoFar, std::uint64_t bytesInAll)>;

struct CopyOptions {
    Flush flush = Flush::Lazy;
    Replace replace = Replace::Never;
    FileStamp replaceOnly;
    // When set, receives the stamp of the old file's entry as the copy found
    // it (of a symbolic link, not of the file it leads to): the one a later
    // delete of the old name (deleteOldName) is to be checked against.
    FileStamp *copied = nullptr;
    // When set, receives the stamp of the new name's entry as the copy left
    // it: what a later look at the new name compares with to know that it
    // still holds the copy made here. Left as it was should the new name be
    // gone again before it could be looked at.
    FileStamp *made = nullptr;
    const CopyProgress *progress = nullptr;
};

// Copies the regular file `from` to the new name `to`: content, permission
// bits, modification time and the extended attributes a user may copy (the
// user namespace; ACLs where permitted). Holes of a sparse file stay holes,
// and where the file system can, the copy shares the old file's data
// (reflink). The copy has no set-user-ID (set-group-ID) bit when its owner
// (group) is not the old file's. Names are byte strings, resolved against
// their directories (a name may hold "/"; an absolute one stands alone).
//
// Never replaces what it was not allowed to: `to` is made with no-replace
// primitives (a link of a file without a name, rename with RENAME_NOREPLACE,
// a link of the temporary name, O_EXCL, as the file system allows), so an
// entry that appears at `to` while the copy is made is kept and the copy
// fails with EEXIST. With Replace::Stamped an entry at `to` is replaced only
// while it still has the given stamp, checked again as it is swapped out.
//
// The copy is complete before it bears the new name, so a failed or killed
// copy leaves nothing at `to`; except on a file system without hard links and
// without a no-replace rename (FAT, exFAT), where the copy is written at `to`
// itself, created exclusively, and removed again when the copy fails: killed
// there, it can leave a partial file. It never removes an entry it did not
// create, but for the leftover of a killed copy at `to`'s temporary name
// (copyTemporaryName), which only copies make.
//
// Fails, with nothing at `to` changed, with
//   ENOENT (2)                    `from` missing, or a directory of `to` missing,
//   FileError::NotRegularFile (5) `from` is no regular file and leads to none,
//   FileError::SameFile (32)      `to` is `from` itself (a hard link, a symbolic link to it),
//   EEXIST (80)                   Never: `to` is taken, or was taken meanwhile,
//   FileError::TargetKept (80)    Stamped: the entry at `to` has (now) another stamp,
//   FileError::ReadOnlyTarget (5) Stamped: the entry at `to` is read-only,
//   EINVAL (123)                  `to`'s last component has the form of a temporary name,
//   ECANCELED (1223)              `options.progress` asked to stop,
//   ENAMETOOLONG (206), ENOSPC/EDQUOT (112), EFBIG (223), EIO (1117), EACCES/EROFS (5),
//   and the other errors of the calls made.
std::error_code copyFile(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                         const std::string &to, const CopyOptions &options = {});

// Whether a copy into `directory` may be written at its new name itself
// (above: a file system without hard links, or the fault seam's word that
// it has neither links nor a no-replace rename), so that one killed there
// can have left a beginning of its content at the new name.
bool copiesMayBeWrittenInPlace(const Directory &directory);

} // namespace platform
