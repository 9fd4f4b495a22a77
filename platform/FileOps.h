#pragma once

#include <string>
#include <system_error>

// The file operations of a run beside the copy (CopyFile.h) and the link
// (HardLink.h): the flush to disk and the no-replace rename; what removes a
// name is in LastName.h. Failures are std::error_code values (see
// FileError.h).
namespace platform {

// Flushes every file written so far on the file system holding `directory`.
std::error_code syncDirectory(const std::string &directory);

// Gives the entry `from` the name `to`, only while `to` is free: an atomic
// rename that refuses a taken name where the file system has one, else a
// hard link and the removal of `from` under the last-name rule (LastName.h).
// Fails with EEXIST when `to` is taken, with the error of the call otherwise
// (EPERM, EOPNOTSUPP where neither way exists: then nothing is done); where
// the link was made and `from` was not removed (FileError::ChangedSince when
// it is no longer the file linked), the file has both names.
std::error_code renameNoReplace(const std::string &from, const std::string &to);

} // namespace platform
