/*
 * Builds one entry's Job from the plan: both names made relative to the run's directory, its
 * standing, and the stamp it may replace, which only an IdenticalCopy gets.
 */
#include "ops/MakeJob.h"

#include "platform/EntryNames.h"

#include <utility>

namespace ops {

Job jobOf(const ModifyPlan &plan, std::size_t entry)
{
    auto [old, fresh] = plan.names(entry);
    Job job;
    job.entry = entry;
    job.names = {platform::belowDirectory(std::move(old)), platform::belowDirectory(std::move(fresh))};
    job.standing = plan.standing(entry);
    job.replaceOnly =
        job.standing == ModifyPlan::Standing::IdenticalCopy ? plan.standingStamp(entry) : platform::FileStamp{};
    return job;
}

} // namespace ops
