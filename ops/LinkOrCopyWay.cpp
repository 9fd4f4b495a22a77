#include "ops/LinkOrCopyWay.h"

#include "ops/WayChoice.h"
#include "platform/Directory.h"
#include "platform/FileError.h"
#include "platform/HardLink.h"
#include "platform/LastName.h"

namespace ops {

using platform::FileStamp;
using Method = RunObserver::Method;
using Standing = ModifyPlan::Standing;

namespace {

// The copy of a job's old file. When the old file is to go, its delete is
// checked against the old name's entry as the copy found it and the copy's
// as it was made. A copy whose name was gone again before it could be
// stamped leaves its old file in place.
std::error_code copy(const platform::Directory &dir, const Names &names, platform::CopyOptions options,
                     bool deleteOld, Made &made)
{
    made.method = Method::Copy;
    FileStamp found, fresh;
    options.copied = &found;
    options.made = &fresh;
    if (const std::error_code ec = platform::copyFile(dir, names.old, dir, names.fresh, options))
        return ec;
    made.created = options.replace == platform::Replace::Never;
    if (fresh == FileStamp{})
        return {};
    made.stamp = fresh;
    if (deleteOld)
        made.forDelete = MadeStamps{found, fresh};
    return {};
}

} // namespace

std::error_code linkOrCopy(const Job &job, const platform::Directory &dir, const WayChoice &way,
                           const platform::CopyProgress *copyProgress, Made &made)
{
    const bool deleteOld = way.deleteOld();
    const Names &names = job.names;
    platform::CopyOptions options;
    options.flush = deleteOld ? platform::Flush::Start : platform::Flush::Lazy;
    options.progress = copyProgress;
    switch (job.standing) {
    case Standing::AlreadyLinked:
        // An earlier run linked it and was stopped: the new name is the file.
        if (const std::optional<FileStamp> linked = platform::stampOf(dir, names.fresh)) {
            made.method = Method::Link;
            made.stamp = linked;
            if (const std::optional<FileStamp> now = platform::stampOf(dir, names.old);
                now && now->identity == linked->identity)
                made.forDelete = MadeStamps{*now, *linked};
            return {};
        }
        break; // gone since the look: made like any free name
    case Standing::IdenticalCopy:
        options.replace = platform::Replace::Stamped;
        options.replaceOnly = job.replaceOnly;
        return copy(dir, names, options, deleteOld, made);
    case Standing::Free:
        break;
    }
    if (way.links()) {
        // A rename in two halves: the new name is made a further name of the
        // file, and the delete phase removes the old one. Where no link can
        // be had, a copy gives the user the same outcome.
        const platform::LinkResult linked = platform::linkFile(dir, names.old, dir, names.fresh);
        if (linked.outcome == platform::LinkOutcome::Linked) {
            made.method = Method::Link;
            made.created = true;
            made.stamp = linked.madeStamp;
            made.forDelete = MadeStamps{linked.stamp, linked.madeStamp};
            return {};
        }
        if (linked.outcome == platform::LinkOutcome::Failed)
            return linked.error;
    }
    return copy(dir, names, options, deleteOld, made);
}

std::error_code deleteOldName(const platform::Directory &dir, const Names &names,
                              const std::optional<MadeStamps> &stamps, bool identityUnproven)
{
    if (!stamps)
        return platform::FileError::ChangedSince;
    return platform::deleteOldName(dir, names.old, stamps->old, names.fresh, stamps->made, identityUnproven);
}

} // namespace ops
