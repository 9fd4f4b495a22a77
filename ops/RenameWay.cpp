#include "ops/RenameWay.h"

#include "ops/CopyWay.h"
#include "ops/ModifyPlan.h"
#include "platform/Directory.h"
#include "platform/EntryNames.h"
#include "platform/FileError.h"
#include "platform/FileOps.h"
#include "platform/LastName.h"
#include "platform/ListedNames.h"

#include <system_error>

namespace ops {

RenameWay::RenameWay(const ModifyPlan &plan, const platform::Directory &directory, const platform::ListedNames *listing,
                     std::unique_ptr<Way> other)
    : plan_(plan), directory_(directory), other_(std::move(other))
{
    const std::optional<platform::FileIdentity> own = directory.identity();
    if (!own)
        return;
    device_ = own->device;
    inodes_.assign(plan.size(), 0);
    // A name not looked up is not in the kernel's cache, and each lookup of
    // one walks the directory's index: looked up here and again by its
    // rename, every file would cost two such walks.
    const bool listed = listing && listing->known();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan.repeats(i) || plan.standing(i) != ModifyPlan::Standing::Free)
            continue;
        if (listed) {
            inodes_[i] = listing->inodeOf(plan.oldName(i));
            continue;
        }
        // An entry that is a mount point of its own is left to the other ways.
        const std::optional<platform::FileIdentity> file =
            platform::renamableFile(directory, platform::belowDirectory(plan.oldName(i)));
        if (file && file->device == device_)
            inodes_[i] = file->inode;
    }
    renamed_.assign(plan.size(), false);
    looks_ = std::make_unique<LookAhead>(
        plan.size(), [this](std::size_t i) { return inodes_[i] != 0; },
        [this](std::size_t i) { return stillTheFile(i); });
    on_ = true;
}

std::optional<platform::FileIdentity> RenameWay::identity(std::size_t i) const
{
    if (inodes_.empty() || inodes_[i] == 0)
        return std::nullopt;
    return platform::FileIdentity{device_, inodes_[i]};
}

Way::Answer RenameWay::make(const Job &job, const platform::CopyProgress *progress, Made &made, std::error_code &error)
{
    const std::size_t i = job.entry;
    if (!on_ || inodes_[i] == 0)
        return other_->make(job, progress, made, error);
    // Only the file the journal knows is renamed: one replaced since the
    // plan, or whose listed number was not its own (a file mounted over it,
    // another name of the same hash), and one that may not be renamed are
    // made the other way.
    if (!looks_->answer(i))
        return other_->make(job, progress, made, error);
    error = platform::renameNoReplace(directory_, job.names.old, directory_, job.names.fresh);
    if (!error) {
        renamed_[i] = true;
        renamedAny_ = true;
        made.method = RunObserver::Method::Rename;
        made.stamp = platform::FileStamp{};
        made.stamp->identity = *identity(i);
        return Answer::Made;
    }
    // A file system without the rename says so at the first rename it is
    // asked for, which may come after files renamed into a folder on another
    // one (EXDEV): this file and every one after it are made the other way.
    if (platform::renameMissing(error)) {
        on_ = false;
        looks_->stop();
        if (!renamedAny_)
            return Answer::HandedOn;
        error.clear();
        return other_->make(job, progress, made, error);
    }
    // A new name in a folder on another file system: that file is copied.
    if (error == std::errc::cross_device_link) {
        error.clear();
        return other_->make(job, progress, made, error);
    }
    return Answer::Failed;
}

bool RenameWay::stillTheFile(std::size_t i) const
{
    const std::optional<platform::FileIdentity> file =
        platform::renamableFile(directory_, platform::belowDirectory(plan_.oldName(i)));
    return file && *file == *identity(i);
}

void RenameWay::whilePlanIsWritten()
{
    if (on_)
        looks_->lookAtFirst();
}

void RenameWay::keep(const Job &job, const Made &made)
{
    if (renamed(job.entry))
        return;
    othersMade_ = true;
    other_->keep(job, made);
}

std::error_code RenameWay::flush(const std::set<std::string> &written, RunObserver *observer)
{
    if (othersMade_)
        return other_->flush(written, observer);
    std::error_code ec;
    for (const platform::Directory &folder : openWrittenFolders(directory_, written, ec))
        if ((ec = platform::syncDirectory(folder)))
            return ec;
    return ec;
}

Way::Left RenameWay::stop()
{
    if (looks_)
        looks_->stop();
    Left left;
    for (std::size_t i = 0; i < renamed_.size(); ++i) {
        if (!renamed_[i])
            continue;
        auto [old, fresh] = plan_.names(i);
        old = platform::belowDirectory(std::move(old));
        fresh = platform::belowDirectory(std::move(fresh));
        // Only the renamed file itself gets its old name back: whatever
        // another program put at its new name since is not linked.
        const platform::FileIdentity file = *identity(i);
        const std::error_code linked = platform::linkBack(directory_, fresh, file, old);
        if (!linked)
            continue;
        if (linked != std::errc::file_exists && linked != platform::FileError::ChangedSince
            && !platform::renameBack(directory_, fresh, file, old)) {
            ++left.oldNameOnly;
            continue;
        }
        left.newNameOnly.push_back(i);
    }
    return left;
}

} // namespace ops
