#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "platform/FileIdentity.h"

// The file operations of a run beside the copy (CopyFile.h) and the link
// (HardLink.h): the flush to disk and the no-replace rename; what removes a
// name is in LastName.h. Failures are std::error_code values (see
// FileError.h).
namespace platform {

class Directory;

// Flushes every file written so far on the file system holding `directory`.
std::error_code syncDirectory(const std::string &directory);

// Moves the entry `from` to the name `to`, only while `to` is free: an atomic
// rename that refuses a taken name where the file system has one, else a
// hard link and the removal of `from` under the last-name rule (LastName.h).
// Unlike renameNoReplace below, it may fall back: what undo and recovery
// give back, where any way that keeps the file will do.
// Fails with EEXIST when `to` is taken, with the error of the call otherwise
// (EPERM, EOPNOTSUPP where neither way exists: then nothing is done); where
// the link was made and `from` was not removed (FileError::ChangedSince when
// it is no longer the file linked), the file has both names.
std::error_code moveNoReplace(const std::string &from, const std::string &to);
// The same, `from` and `to` resolved against `directory`.
std::error_code moveNoReplace(const Directory &directory, const std::string &from, const std::string &to);

// Flushes every file written so far on the file system holding `directory`.
std::error_code syncDirectory(const Directory &directory);

// The file a rename of the run would move, judged as the link of a run
// judges it (HardLink.h): a regular file, not a symbolic link, with its
// owner's write bit (a file the delete would refuse is copied instead, and
// stays). Its identity; nothing for any other entry, or where it cannot be
// looked at.
std::optional<FileIdentity> renamableFile(const Directory &directory, const std::string &name);

// The run's rename: `from` gets the name `to`, in one call, only while `to`
// is free (renameat2 with RENAME_NOREPLACE), each resolved against its
// directory. Never replaces and never falls back. Fails with EEXIST when
// `to` is taken, EXDEV when it lies on another file system, EINVAL, ENOSYS
// or EOPNOTSUPP where the file system has no such rename (also when the
// fault seam's renameNoReplace() says so), or the error of the call.
std::error_code renameNoReplace(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                                const std::string &to);

// Whether an error of that rename says that the file system has none.
bool renameMissing(std::error_code ec);

// Whether an error of a rename or a link (as renameNoReplace above gives
// them) says that only a copy can give a file that name: the name lies on
// another file system (EXDEV), or the file system has neither a no-replace
// rename nor links (EPERM, EMLINK, EINVAL, ENOSYS, EOPNOTSUPP).
bool onlyACopyMoves(std::error_code ec);

// A further name `to` of the entry `from` (a symbolic link is not followed),
// never replacing anything: a renamed file's old name given back. Fails with
// EEXIST when `to` is taken, EPERM where the fault seam says there are no
// links, the code of its beforeLink, or the error of linkat.
std::error_code linkNoReplace(const Directory &fromDirectory, const std::string &from, const Directory &toDirectory,
                              const std::string &to);

// A renamed file's old name `to` given back as a further name, never
// replacing anything, only while the entry at `from` is still the file of
// `identity`: the very file looked at is linked (through the descriptor that
// looked at it, where /proc is mounted; else by name right after the look),
// not whatever took its name since. Fails with FileError::ChangedSince when
// `from` is no longer that file (or cannot be looked at), EEXIST when `to` is
// taken, or as linkNoReplace.
std::error_code linkBack(const Directory &directory, const std::string &from, const FileIdentity &identity,
                         const std::string &to);

// The same file given back its old name `to` by the run's rename (no
// replace, no fallback), only while the entry at `from` is still the file of
// `identity`. Fails with FileError::ChangedSince, or as renameNoReplace.
std::error_code renameBack(const Directory &directory, const std::string &from, const FileIdentity &identity,
                           const std::string &to);

} // namespace platform
