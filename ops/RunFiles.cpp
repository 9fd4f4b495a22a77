#include "ops/RunFiles.h"

#include "platform/CopyFile.h"
#include "platform/Directory.h"
#include "platform/FileError.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/LastName.h"
#include "platform/Path.h"

#include <optional>

namespace ops::runfiles {

using Journal = store::RunJournal;
using platform::FileStamp;
using platform::Keeps;

namespace {

// Still the entry the run made: the same file, neither written to nor
// resized since. The change time is left out: the run's own delete of the
// old name of a linked file changes it.
bool stillMade(const FileStamp &now, const FileStamp &made, const Place &place)
{
    return (place.identityUnproven || now.identity == made.identity) && now.identity.device == made.identity.device
           && now.size == made.size && now.modifiedSeconds == made.modifiedSeconds
           && now.modifiedNanoseconds == made.modifiedNanoseconds;
}

std::error_code removal(const std::string &name, const std::string &keeper, Keeps keeps, const Place &place)
{
    platform::Removal removal;
    removal.keeps = keeps;
    removal.identityUnproven = place.identityUnproven;
    return platform::removeRedundantName(place.dir, name, keeper, removal);
}

bool removed(const std::string &name, const std::string &keeper, Keeps keeps, const Place &place)
{
    return !removal(name, keeper, keeps, place);
}

// The identity a renamed file is known by: the plan's, else the one
// journaled when it was made.
std::optional<platform::FileIdentity> renamedIdentity(const Journal::File &file)
{
    if (file.identity)
        return file.identity;
    if (file.method == Journal::Method::Rename && file.stamp)
        return file.stamp->identity;
    return std::nullopt;
}

// Takes a renamed file back. A file system that numbers each name apart
// cannot tell that the new name is still the file: nothing is touched there.
TakenBack takeBackRename(const Place &place, const Journal::File &file, const platform::FileIdentity &identity,
                         std::error_code *error)
{
    const std::optional<FileStamp> now = platform::stampOf(place.dir, file.newName);
    const std::optional<FileStamp> old = platform::stampOf(place.dir, file.oldName);
    if (!now)
        return old ? TakenBack::Restored : TakenBack::Gone;
    if (place.identityUnproven || now->identity != identity)
        return TakenBack::Changed;
    std::error_code ec;
    if (!old) {
        ec = platform::moveNoReplace(place.dir, file.newName, file.oldName);
        if (ec == std::errc::file_exists)
            return TakenBack::NameTaken;
    } else if (old->identity == identity) {
        // Its old name was given back as a further link: the new one goes.
        ec = removal(file.newName, file.oldName, Keeps::SameFile, place);
    } else {
        return TakenBack::NameTaken;
    }
    if (!ec)
        return TakenBack::Restored;
    if (error)
        *error = ec;
    return TakenBack::Refused;
}

// The file at the new name back under its old name, which is free: renamed
// where the file system can; where only a copy can (another file system, or
// neither a no-replace rename nor links, as exFAT through FUSE), copied back
// with its attributes, never over anything, put on the disk, and then the new
// name removed under the last-name rule, since the old name holds its
// content.
std::error_code moveBack(const Journal::File &file, const Place &place)
{
    std::error_code ec = platform::moveNoReplace(place.dir, file.newName, file.oldName);
    if (!ec || !platform::onlyACopyMoves(ec))
        return ec;
    platform::CopyOptions options;
    options.flush = platform::Flush::Start;
    if ((ec = platform::copyFile(place.dir, file.newName, place.dir, file.oldName, options)))
        return ec;
    if ((ec = platform::syncDirectory(place.dir)))
        return ec;
    return removal(file.newName, file.oldName, Keeps::SameContent, place);
}

// Where the plan was to rename the file and its new name holds that very
// file (known by the plan's identity, whether or not the run lived to say it
// renamed it), what taking it back came to; nothing where the new name holds
// anything else or nothing. The file itself is never removed.
std::optional<TakenBack> takeBackIfRenamed(const Place &place, const Journal::File &file, std::error_code *error)
{
    if (!foundRenamed(place, file))
        return std::nullopt;
    return takeBackRename(place, file, *file.identity, error);
}

} // namespace

bool newNameStands(const Place &place, const Journal::File &file)
{
    return file.newNameWasFree && platform::stampOf(place.dir, file.newName).has_value();
}

bool foundRenamed(const Place &place, const Journal::File &file)
{
    if (!file.identity || !file.newNameWasFree || place.identityUnproven)
        return false;
    const std::optional<FileStamp> now = platform::stampOf(place.dir, file.newName);
    return now && now->identity == *file.identity;
}

bool renamed(const Place &place, const Journal::File &file)
{
    if (!file.identity || place.identityUnproven)
        return false;
    const std::optional<FileStamp> now = platform::stampOf(place.dir, file.newName);
    return now && now->identity == *file.identity && !platform::stampOf(place.dir, file.oldName);
}

bool folderReplaced(const platform::Directory &directory, const std::optional<platform::FileIdentity> &journaled)
{
    return journaled && directory.identity() != journaled;
}

Place placeOf(const Journal::Run &run)
{
    Place place;
    place.directory = run.directory;
    std::error_code ec;
    place.dir = platform::Directory::open(run.directory, ec);
    place.replaced = !ec && folderReplaced(place.dir, run.directoryIdentity);
    place.identityUnproven = !platform::identitiesProvable(run.directory);
    place.copiesInPlace = !ec && platform::copiesMayBeWrittenInPlace(place.dir);
    return place;
}

TakenBack takeBack(const Place &place, const Journal::File &file, std::error_code *error)
{
    // A file renamed by a run that did not live to say so is known by the
    // plan's identity.
    if (!file.method || !file.stamp)
        return takeBackIfRenamed(place, file, error).value_or(TakenBack::Untouched);
    if (*file.method == Journal::Method::Rename)
        return takeBackRename(place, file, *renamedIdentity(file), error);
    const auto refused = [error](std::error_code ec) {
        if (error)
            *error = ec;
        return TakenBack::Refused;
    };
    const std::optional<FileStamp> made = platform::stampOf(place.dir, file.newName);
    if (!made)
        return platform::stampOf(place.dir, file.oldName) ? TakenBack::Restored : TakenBack::Gone;
    if (!stillMade(*made, *file.stamp, place))
        return TakenBack::Changed;
    if (!platform::stampOf(place.dir, file.oldName)) {
        const std::error_code ec = moveBack(file, place);
        if (!ec)
            return TakenBack::Restored;
        return ec == std::errc::file_exists ? TakenBack::NameTaken : refused(ec);
    }
    // The run deleted the old file, so whatever bears its name now came
    // later: the new name goes only where that is the very file again.
    const bool oldDeleted = file.oldFile == Journal::OldFile::Deleted;
    const std::error_code ec =
        removal(file.newName, file.oldName, oldDeleted ? Keeps::SameFile : Keeps::SameContent, place);
    if (!ec)
        return TakenBack::Restored;
    if (ec == platform::FileError::NotRegularFile)
        return TakenBack::NameTaken;
    if (ec == platform::FileError::ChangedSince)
        return oldDeleted ? TakenBack::NameTaken : TakenBack::Differs;
    return refused(ec);
}

TakenBack removeUnfinishedCopy(const Place &place, const Journal::File &file, std::error_code *error,
                               std::optional<FileStamp> *proven)
{
    // A renamed file is the user's file itself, whatever stands at its old
    // name: it gets that name back, or stays.
    if (const std::optional<TakenBack> renamed = takeBackIfRenamed(place, file, error))
        return *renamed;
    // A copy killed while it wrote under its temporary name left a beginning
    // of the old file there: that name is the run's own.
    const std::string temporary = platform::joinPath(platform::parentDirectory(file.newName),
                                                     platform::copyTemporaryName(platform::baseName(file.newName)));
    if (platform::stampOf(place.dir, temporary))
        removed(temporary, file.oldName, Keeps::ContentPrefix, place);

    // A name that was taken before the run held an identical copy of an
    // earlier run that stopped; it holds one now too, and stays.
    const bool told = file.method && file.stamp;
    if (!file.newNameWasFree)
        return TakenBack::Untouched;
    const std::optional<FileStamp> made = platform::stampOf(place.dir, file.newName);
    if (!made)
        return told && !platform::stampOf(place.dir, file.oldName) ? TakenBack::Gone : TakenBack::Untouched;
    if (told && !stillMade(*made, *file.stamp, place))
        return TakenBack::Changed;
    // A copy whose stamp is journaled was complete. One that is not was
    // cut short only where copies are written at the new name itself (no
    // links, no no-replace rename): only there is a beginning of the old
    // file's content enough. Anywhere else the entry is a whole copy or a
    // link of the run's, or another program's file.
    const Keeps keeps = told || !place.copiesInPlace ? Keeps::SameContent : Keeps::ContentPrefix;
    const std::error_code ec = removal(file.newName, file.oldName, keeps, place);
    if (!ec || ec == std::errc::no_such_file_or_directory)
        return TakenBack::Restored;
    // What the run did not say it made, and is not provably its own, is
    // another program's: left alone, and not counted. One proven the run's
    // that the file system would not let go is.
    if (!told) {
        if (ec == platform::FileError::ChangedSince || ec == platform::FileError::NotRegularFile)
            return TakenBack::Untouched;
        if (proven)
            *proven = made;
    }
    if (ec == platform::FileError::NotRegularFile)
        return TakenBack::NameTaken;
    if (ec == platform::FileError::ChangedSince)
        return TakenBack::Differs;
    if (error)
        *error = ec;
    return TakenBack::Refused;
}

Journal::OldFile finishDelete(const Place &place, const Journal::File &file)
{
    using OldFile = Journal::OldFile;
    if (file.oldFile == OldFile::Deleted)
        return OldFile::Deleted;
    if (!file.method || !file.stamp)
        return OldFile::Kept;
    // The rename took the old name with it.
    if (*file.method == Journal::Method::Rename)
        return OldFile::Deleted;
    if (!platform::stampOf(place.dir, file.oldName))
        return OldFile::Deleted;
    // The record of what was made can reach the disk before the new name
    // does: the old name goes only while the new one is what was made.
    const std::optional<FileStamp> made = platform::stampOf(place.dir, file.newName);
    if (!made || !platform::sameStamp(*made, *file.stamp, place.identityUnproven))
        return OldFile::Kept;
    platform::Removal removal;
    removal.keeps = *file.method == Journal::Method::Link ? Keeps::SameFile : Keeps::SameContent;
    removal.identityUnproven = place.identityUnproven;
    // A link's old name is the journaled file itself, as it was right after
    // the link (where numbers tell).
    if (*file.method == Journal::Method::Link && !place.identityUnproven)
        removal.expected = *file.stamp;
    const std::error_code ec = platform::removeRedundantName(place.dir, file.oldName, file.newName, removal);
    return !ec || ec == std::errc::no_such_file_or_directory ? OldFile::Deleted : OldFile::Kept;
}

} // namespace ops::runfiles
