#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/FileError.h"
#include "platform/FileIdentity.h"

// The file operations of the program: copy, delete and the flush to disk. All
// functions report failure through std::error_code (see FileError.h), which
// windowsErrorCode() turns into the number the user is shown.
namespace platform {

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
// entry (its identity, a symbolic link not followed); a copy it refuses fails
// with TargetKept, touching nothing.
enum class Flush { Lazy, Start };
using ReplaceCheck = std::function<bool(const FileIdentity &entry)>;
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

} // namespace platform
