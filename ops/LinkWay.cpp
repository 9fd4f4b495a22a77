/*
 * Gives a job's old file its new name as a further link to the same file. An identical copy left
 * by a stopped run, or a link that answers CopyInstead, falls back on the inherited copy. A failed
 * link fails the job with the link's error.
 */
#include "ops/LinkWay.h"

#include "platform/Directory.h"
#include "platform/HardLink.h"

namespace ops {

using platform::FileStamp;
using Method = RunObserver::Method;
using Standing = ModifyPlan::Standing;

Way::Answer LinkWay::make(const Job &job, const platform::CopyProgress *progress, Made &made, std::error_code &error)
{
    const Names &names = job.names;
    switch (job.standing) {
    case Standing::AlreadyLinked:
        // An earlier run linked it and was stopped: the new name is the file.
        if (const std::optional<FileStamp> linked = platform::stampOf(directory(), names.fresh)) {
            made.method = Method::Link;
            made.stamp = linked;
            // The delete is armed only while the old name still holds the linked file; otherwise
            // forDelete stays empty and the finish keeps the old name.
            if (const std::optional<FileStamp> now = platform::stampOf(directory(), names.old);
                now && now->identity == linked->identity)
                made.forDelete = MadeStamps{*now, *linked};
            return Answer::Made;
        }
        break; // gone since the look: made like any free name
    case Standing::IdenticalCopy:
        return CopyWay::make(job, progress, made, error);
    case Standing::Free:
        break;
    }
    const platform::LinkResult linked = platform::linkFile(directory(), names.old, directory(), names.fresh);
    switch (linked.outcome) {
    case platform::LinkOutcome::Linked:
        made.method = Method::Link;
        made.created = true;
        made.stamp = linked.madeStamp;
        // The old name's stamp as linked and the new name's as made are what keep records and the
        // finish checks the delete against.
        made.forDelete = MadeStamps{linked.stamp, linked.madeStamp};
        return Answer::Made;
    case platform::LinkOutcome::Failed:
        error = linked.error;
        return Answer::Failed;
    case platform::LinkOutcome::CopyInstead:
        break;
    }
    return CopyWay::make(job, progress, made, error);
}

} // namespace ops
