#include "ops/CopyWay.h"

#include "ops/RunFiles.h"
#include "ops/RunObserver.h"
#include "platform/Directory.h"
#include "platform/FileError.h"
#include "platform/FileOps.h"
#include "platform/LastName.h"

#include <algorithm>

namespace ops {

using platform::FileStamp;

CopyWay::CopyWay(const platform::Directory &directory, const WayChoice &choice, std::size_t entries)
    : directory_(directory), deleteOld_(choice.deleteOld()), identityUnproven_(choice.identityUnproven()),
      madeStamps_(entries)
{
}

// When the old file is to go, its delete is checked against the old name's
// entry as the copy found it and the copy's as it was made. A copy whose
// name was gone again before it could be stamped leaves its old file in
// place.
Way::Answer CopyWay::make(const Job &job, const platform::CopyProgress *progress, Made &made, std::error_code &error)
{
    platform::CopyOptions options;
    options.flush = deleteOld_ ? platform::Flush::Start : platform::Flush::Lazy;
    options.progress = progress;
    if (job.standing == ModifyPlan::Standing::IdenticalCopy) {
        options.replace = platform::Replace::Stamped;
        options.replaceOnly = job.replaceOnly;
    }
    made.method = RunObserver::Method::Copy;
    FileStamp found, fresh;
    options.copied = &found;
    options.made = &fresh;
    if ((error = platform::copyFile(directory_, job.names.old, directory_, job.names.fresh, options)))
        return Answer::Failed;
    made.created = options.replace == platform::Replace::Never;
    if (fresh == FileStamp{})
        return Answer::Made;
    made.stamp = fresh;
    if (deleteOld_)
        made.forDelete = MadeStamps{found, fresh};
    return Answer::Made;
}

void CopyWay::keep(const Job &job, const Made &made)
{
    if (made.forDelete)
        madeStamps_.record(job.entry, *made.forDelete);
}

// Where the journal lies on a file system synced here, its record of what
// was made is written first and rides on the same sync. Should that record
// reach the disk before a new name does, a start after a power cut finds
// the new name missing and keeps the old file.
std::vector<platform::Directory> openWrittenFolders(const platform::Directory &directory,
                                                    const std::set<std::string> &written, std::error_code &ec)
{
    std::vector<platform::Directory> folders;
    for (const std::string &where : written) {
        folders.push_back(directory.below(where, ec));
        if (ec)
            return {};
    }
    return folders;
}

std::error_code CopyWay::flush(const std::set<std::string> &written, RunObserver *observer)
{
    std::error_code ec;
    const std::vector<platform::Directory> folders = openWrittenFolders(directory_, written, ec);
    if (ec)
        return ec;
    const bool journalRides =
        observer && std::any_of(folders.begin(), folders.end(), [observer](const platform::Directory &folder) {
            const std::optional<platform::FileIdentity> identity = folder.identity();
            return identity && observer->keptOnFileSystemOf(identity->device);
        });
    if (journalRides)
        observer->copiesMade(true);
    for (const platform::Directory &folder : folders) {
        if (const std::error_code synced = platform::syncDirectory(folder))
            return synced;
    }
    if (observer && !journalRides)
        observer->copiesMade(false);
    return {};
}

// The old name goes only while it and the new one are still what was linked
// or copied (as recorded when it was made; nothing recorded: it stays).
// Where the file system numbers each name apart (FUSE), inode numbers are
// left out.
std::error_code CopyWay::finish(const Job &job)
{
    const std::optional<MadeStamps> stamps = madeStamps_.at(job.entry);
    if (!stamps)
        return platform::FileError::ChangedSince;
    return platform::deleteOldName(directory_, job.names.old, stamps->old, job.names.fresh, stamps->made,
                                   identityUnproven_);
}

// Only what was created here: an identical copy that replaced an earlier
// run's stands where one stood before. A name that is no longer what was
// made, or whose old name no longer holds the file or its content, stays.
void CopyWay::takeBack(const Job &job, const Made &made)
{
    if (!made.created || !made.stamp)
        return;
    if (!place_) {
        place_.emplace();
        place_->directory = directory_.path();
        place_->dir = directory_.duplicate();
        place_->identityUnproven = !platform::identitiesProvable(directory_.path());
    }
    store::RunJournal::File file;
    file.oldName = job.names.old;
    file.newName = job.names.fresh;
    file.method = made.method;
    file.stamp = made.stamp;
    runfiles::takeBack(*place_, file);
}

} // namespace ops
