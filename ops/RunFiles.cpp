#include "ops/RunFiles.h"

#include "platform/EntryInfo.h"
#include "platform/FaultHook.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/Path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ops::runfiles {

using Journal = store::RunJournal;

namespace {

std::optional<struct stat> entryAt(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

// Still the entry the run made: the same file, neither written to nor
// resized since. The change time is left out: the run's own delete of the
// old name of a linked file changes it.
bool stillMade(const struct stat &st, const platform::FileStamp &made)
{
    const platform::FileStamp now = platform::stampFrom(st);
    return now.identity == made.identity && now.size == made.size && now.modifiedSeconds == made.modifiedSeconds
           && now.modifiedNanoseconds == made.modifiedNanoseconds;
}

// Two names of one file, not one name reached under two spellings: a file
// system that ignores letter case finds "A.txt" when asked for "a.txt", and
// removing the one would remove the file.
bool twoNamesOfOneFile(const std::string &oldPath, const struct stat &oldEntry, const std::string &newPath,
                       const struct stat &newEntry)
{
    return oldPath != newPath && oldEntry.st_dev == newEntry.st_dev && oldEntry.st_ino == newEntry.st_ino
           && newEntry.st_nlink >= 2;
}

bool removeEntry(const std::string &path)
{
    if (platform::FaultHook *hook = platform::faultHook())
        if (hook->beforeDelete(path))
            return false;
    return ::unlink(path.c_str()) == 0;
}

} // namespace

bool sameContent(const std::string &a, const std::string &b)
{
    bool identical = false;
    return !platform::isIdenticalCopy(a, b, identical) && identical;
}

TakenBack takeBack(const std::string &directory, const Journal::File &file)
{
    if (!file.method || !file.stamp)
        return TakenBack::Untouched;
    const std::string oldPath = platform::joinPath(directory, file.oldName);
    const std::string newPath = platform::joinPath(directory, file.newName);
    const std::optional<struct stat> made = entryAt(newPath);
    if (!made)
        return entryAt(oldPath) ? TakenBack::Restored : TakenBack::Gone;
    if (!stillMade(*made, *file.stamp))
        return TakenBack::Stayed;

    const std::optional<struct stat> old = entryAt(oldPath);
    if (!old)
        return platform::renameNoReplace(newPath, oldPath) ? TakenBack::Stayed : TakenBack::Restored;
    if (twoNamesOfOneFile(oldPath, *old, newPath, *made))
        return removeEntry(newPath) ? TakenBack::Restored : TakenBack::Stayed;
    // The run deleted the old file, so whatever bears its name now came
    // later, and is not replaced.
    if (file.oldFile == Journal::OldFile::Deleted)
        return TakenBack::Stayed;
    // The run made a copy and the old file stayed: the copy goes, but only
    // while the old name still holds what was copied.
    if (sameContent(oldPath, newPath))
        return removeEntry(newPath) ? TakenBack::Restored : TakenBack::Stayed;
    return TakenBack::Stayed;
}

void removeUnfinishedCopy(const std::string &directory, const Journal::File &file)
{
    const std::string oldPath = platform::joinPath(directory, file.oldName);
    const std::string newPath = platform::joinPath(directory, file.newName);
    const std::string temporary = platform::joinPath(platform::parentDirectory(newPath),
                                                     platform::copyTemporaryName(platform::baseName(newPath)));
    if (const std::optional<struct stat> left = entryAt(temporary); left && S_ISREG(left->st_mode))
        removeEntry(temporary);

    // A name that was taken before the run held an identical copy of an
    // earlier run that stopped; it holds one now too, and stays.
    if (!file.newNameWasFree)
        return;
    const std::optional<struct stat> made = entryAt(newPath);
    if (!made || (file.stamp && !stillMade(*made, *file.stamp)))
        return;
    // The copy phase never touches an old file; one that is missing now went
    // some other way, and its new name may be all that is left of it.
    const std::optional<struct stat> old = entryAt(oldPath);
    if (!old)
        return;
    if (twoNamesOfOneFile(oldPath, *old, newPath, *made)
        || ((old->st_dev != made->st_dev || old->st_ino != made->st_ino) && sameContent(oldPath, newPath)))
        removeEntry(newPath);
}

Journal::OldFile finishDelete(const std::string &directory, const Journal::File &file)
{
    using OldFile = Journal::OldFile;
    if (file.oldFile == OldFile::Deleted)
        return OldFile::Deleted;
    if (!file.method || !file.stamp)
        return OldFile::Kept;
    const std::string oldPath = platform::joinPath(directory, file.oldName);
    const std::string newPath = platform::joinPath(directory, file.newName);
    if (!entryAt(oldPath))
        return OldFile::Deleted;
    if (*file.method == Journal::Method::Link) {
        // The record of the link can reach the disk before the link does:
        // the old name goes only while the new one holds the same file.
        const std::optional<platform::FileIdentity> linked = platform::identityOf(newPath, platform::Links::NoFollow);
        if (!linked || *linked != file.stamp->identity)
            return OldFile::Kept;
        return platform::deleteIfSame(oldPath, *file.stamp) ? OldFile::Kept : OldFile::Deleted;
    }

    // A copy: the old file goes only while the copy is untouched and holds
    // exactly its content; the stamp taken first makes the delete refuse an
    // old file that changes while it is compared.
    const std::optional<platform::FileStamp> copy = platform::stampOf(newPath);
    if (!copy || *copy != *file.stamp)
        return OldFile::Kept;
    const std::optional<platform::FileStamp> old = platform::stampOf(oldPath);
    if (!old)
        return OldFile::Deleted;
    if (old->identity == copy->identity || !sameContent(oldPath, newPath))
        return OldFile::Kept;
    return platform::deleteIfSame(oldPath, *old) ? OldFile::Kept : OldFile::Deleted;
}

} // namespace ops::runfiles
