#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/FileStamp.h"
#include "platform/Path.h"

struct stat;

// The file operations of the program. All functions report failure through
// std::error_code: either a generic errno value or one of the FileError values
// below. windowsErrorCode() turns any of them into the number the user is shown.
namespace platform {

enum class FileError {
    SameFile = 1,          // the new name designates the old file itself
    NotRegularFile,        // the source is a directory, FIFO, socket or device
    ReadOnlyTarget,        // an existing file of the new name is read-only
    ReadOnlyFile,          // delete refused: the file is read-only
    TargetKept,            // the caller has the file at the new name kept
    ChangedSince,          // delete refused: not the file as it was stamped
};
const std::error_category &fileErrorCategory();
std::error_code make_error_code(FileError e);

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

struct CopyOptions {
    Flush flush = Flush::Lazy;
    Replace replace = Replace::Never;
    FileStamp replaceOnly;
    // When set, receives the stamp of the old file as the copy read it: the
    // one a later deleteIfSame of the old file is to be checked against.
    FileStamp *copied = nullptr;
};

// Copies the regular file `from` to the new name `to`: content, permission
// bits, modification time and the extended attributes a user may copy (the
// user namespace; ACLs where permitted). Holes of a sparse file stay holes,
// and where the file system can, the copy shares the old file's data
// (reflink). The copy has no set-user-ID (set-group-ID) bit when its owner
// (group) is not the old file's. Paths are byte strings, relative ones
// resolved against the working directory; the Directory form resolves the
// names against the directories (a name may hold "/").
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
//   ENAMETOOLONG (206), ENOSPC/EDQUOT (112), EFBIG (223), EIO (1117), EACCES/EROFS (5),
//   and the other errors of the calls made.
std::error_code copyFile(const std::string &from, const std::string &to, const CopyOptions &options);
std::error_code copyFile(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                         const std::string &to, const CopyOptions &options = {});

// The copy as the modify run made it until now, replacing a file of the new
// name: a copy made as above, but when `to` exists (and is not the source),
// `mayReplace` is asked about that entry (its lstat); a copy it refuses fails
// with TargetKept, touching nothing; a read-only regular file gives
// ReadOnlyTarget, a directory EISDIR. A symbolic link at `to` is replaced,
// not followed. Where the file system has no unnamed files, the copy is
// written under the temporary name, and a file left at that name by a copy
// that was killed is removed by the next copy to the same new name. Never
// blocks on a FIFO.
using ReplaceCheck = std::function<bool(const struct stat &entry)>;
std::error_code copyFile(const std::string &from, const std::string &to, Flush flush = Flush::Lazy,
                         const ReplaceCheck &mayReplace = {});

// The name, in the target's directory, of the temporary file of a copy to a
// file named `base`: ".<base>.namelot-tmp", or a hash of `base` in place of it
// when that would be longer than a name may be.
std::string copyTemporaryName(std::string_view base);
// Whether `name` has the form of such a temporary name.
bool isCopyTemporaryName(std::string_view name);

// Removes a file; refused with ReadOnlyFile when it has no owner write bit.
std::error_code deleteFile(const std::string &path);

// Flushes every file written so far on the file system holding `directory`.
std::error_code syncDirectory(const std::string &directory);

// The Windows-style code of an error: ENOENT 2, ENOTDIR 3, access errors and
// the FileError values 5 (SameFile 32, ChangedSince 1006), EXDEV 17, ETXTBSY
// 32, EEXIST 80, ENOSPC/EDQUOT 112, EINVAL and bad names 123, EBUSY 170, EFBIG
// 223, ENAMETOOLONG 206. Unlisted errors map to 31 (a general failure).
std::uint32_t windowsErrorCode(std::error_code ec);

// Test seam: when set, copyFile, deleteFile (and deleteIfSame), linkFile and
// syncDirectory ask it before doing anything and fail with the code it
// returns (if nonzero). Not for production use.
struct FaultHook {
    virtual ~FaultHook() = default;
    virtual std::error_code beforeCopy(const std::string &from, const std::string &to) { (void)from; (void)to; return {}; }
    // Called after each block written to the temporary file; a nonzero code
    // makes the copy fail there (a disk that fills up mid-file).
    virtual std::error_code afterWrite(std::uint64_t bytesSoFar) { (void)bytesSoFar; return {}; }
    virtual std::error_code beforeDelete(const std::string &path) { (void)path; return {}; }
    virtual std::error_code beforeSync(const std::string &directory) { (void)directory; return {}; }
    // False makes copies write under their temporary name, as on a file system
    // without unnamed files.
    virtual bool unnamedTemporaryFiles() { return true; }
    // Asked by linkFile just before it links; a code returned is taken as the
    // link's own error (EXDEV: as between two file systems).
    virtual std::error_code beforeLink(const std::string &from, const std::string &to) { (void)from; (void)to; return {}; }
    // False makes copies that must not replace anything find no
    // RENAME_NOREPLACE, or no way to link their temporary file to the new
    // name, as on FAT and exFAT, where both are missing.
    virtual bool renameNoReplace() { return true; }
    virtual bool hardLinks() { return true; }
};
void setFaultHook(FaultHook *hook);
FaultHook *faultHook();

} // namespace platform

template <> struct std::is_error_code_enum<platform::FileError> : std::true_type {};
