#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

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
};
const std::error_category &fileErrorCategory();
std::error_code make_error_code(FileError e);

// Copies content, permission bits and modification time of `from` to `to`,
// replacing a file of that name. Paths are byte strings, relative ones resolved
// against the working directory. The copy is written to a file without a name
// in the target's directory and then linked (or renamed, through the name
// copyTemporaryName gives, when `to` exists) into place, so a failed or
// interrupted copy leaves no partial file and never destroys the file it would
// have replaced; a symbolic link at `to` is replaced, not followed. Where the
// file system has no unnamed files, the copy is written under the temporary
// name itself. Either way, a file left at that name by a copy that was killed
// is removed by the next copy to the same new name. Never blocks on a FIFO.
//
// With Flush::Start the copy's data start on their way to the disk as soon as
// it is written, without waiting for them: for a caller about to make its
// copies durable with syncDirectory, which then finds most of the work done.
//
// When `to` exists (and is not the source), `mayReplace` is asked about that
// entry (its lstat); a copy it refuses fails with TargetKept, touching nothing.
enum class Flush { Lazy, Start };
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
// the FileError values 5 (SameFile 32), EEXIST 80, ENOSPC/EDQUOT 112, EINVAL and
// bad names 123, ENAMETOOLONG 206. Unlisted errors map to 31 (a general failure).
std::uint32_t windowsErrorCode(std::error_code ec);

// Test seam: when set, copyFile, deleteFile and syncDirectory ask it before
// doing anything and fail with the code it returns (if nonzero). Not for
// production use.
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
};
void setFaultHook(FaultHook *hook);

} // namespace platform

template <> struct std::is_error_code_enum<platform::FileError> : std::true_type {};
