#pragma once

#include <cstdint>
#include <system_error>

// The errors of the program's file operations, and the one table that turns
// them into the number the user is shown. An error is a std::error_code:
// either an errno value of the OS (in the generic or the system category) or
// one of the FileError values below.
namespace platform {

enum class FileError {
    SameFile = 1,         // the new name designates the old file itself
    NotRegularFile,       // the source is a directory, FIFO, socket or device
    ReadOnlyTarget,       // an existing file of the new name is read-only
    ReadOnlyFile,         // delete refused: the file is read-only
    TargetKept,           // the caller has the file at the new name kept
    OverwritesListedFile, // a run's new name is that of another listed file,
                          // or one that another listed name takes as well
    ChangedSince,         // delete refused: not the file as it was stamped
};
const std::error_category &fileErrorCategory();
std::error_code make_error_code(FileError e);

// The Windows-style code of an error: ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4,
// access errors and the read-only and not-a-file FileError values 5, EXDEV
// 17, SameFile and ETXTBSY 32, EEXIST and the FileError values of a name to
// be kept 80, ENOSPC/EDQUOT 112, EINVAL and bad names 123, EBUSY 170,
// ENAMETOOLONG 206, EFBIG 223, ChangedSince 1006, EIO 1117, ELOOP 1921; 0 for
// no error. Unlisted errors map to 31 (a general failure).
std::uint32_t windowsErrorCode(std::error_code ec);

} // namespace platform

template <> struct std::is_error_code_enum<platform::FileError> : std::true_type {
};
