#include "ops/RenameWay.h"

#include "ops/ModifyPlan.h"
#include "ops/WayChoice.h"
#include "platform/Directory.h"
#include "platform/FileOps.h"
#include "platform/LastName.h"

namespace ops {

RenameWay::RenameWay(const ModifyPlan &plan, const platform::Directory &directory, const WayChoice &choice)
    : directory_(directory)
{
    if (choice.kind() != WayChoice::Kind::Rename)
        return;
    const std::optional<platform::FileIdentity> own = platform::identityOf(directory.path(), platform::Links::Follow);
    if (!own)
        return;
    device_ = own->device;
    inodes_.assign(plan.size(), 0);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan.repeats(i) || plan.standing(i) != ModifyPlan::Standing::Free)
            continue;
        // An entry that is a mount point of its own is left to the other ways.
        const std::optional<platform::FileIdentity> file =
            platform::renamableFile(directory, ModifyPlan::belowDirectory(plan.oldName(i)));
        if (file && file->device == device_)
            inodes_[i] = file->inode;
    }
    renamed_.assign(plan.size(), false);
    on_ = true;
}

std::optional<platform::FileIdentity> RenameWay::identity(std::size_t i) const
{
    if (inodes_.empty() || inodes_[i] == 0)
        return std::nullopt;
    return platform::FileIdentity{device_, inodes_[i]};
}

RenameWay::Answer RenameWay::rename(const Job &job, Made &made, std::error_code &error)
{
    const std::size_t i = job.entry;
    if (!on_ || inodes_[i] == 0)
        return Answer::OtherWay;
    error = platform::renameNoReplace(directory_, job.names.old, directory_, job.names.fresh);
    const bool first = !asked_;
    asked_ = true;
    if (!error) {
        renamed_[i] = true;
        made.method = RunObserver::Method::Rename;
        made.stamp = platform::FileStamp{};
        made.stamp->identity = *identity(i);
        return Answer::Renamed;
    }
    if (first && platform::renameMissing(error)) {
        on_ = false;
        return Answer::OtherWay;
    }
    // A new name in a folder on another file system: that file is copied.
    if (error == std::errc::cross_device_link)
        return Answer::OtherWay;
    return Answer::Failed;
}

std::size_t RenameWay::giveOldNamesBack(const ModifyPlan &plan)
{
    std::size_t stayed = 0;
    for (std::size_t i = 0; i < renamed_.size(); ++i) {
        if (!renamed_[i])
            continue;
        auto [old, fresh] = plan.names(i);
        old = ModifyPlan::belowDirectory(std::move(old));
        fresh = ModifyPlan::belowDirectory(std::move(fresh));
        std::error_code ec = platform::linkNoReplace(directory_, fresh, directory_, old);
        if (ec && ec != std::errc::file_exists)
            ec = platform::renameNoReplace(directory_, fresh, directory_, old);
        if (ec)
            ++stayed;
    }
    return stayed;
}

} // namespace ops
