#include "ops/Modify.h"

#include "ops/ListOrigin.h"
#include "ops/ModifyPlan.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

#include <set>

namespace ops {

ModifyResult modifyFiles(store::Dataset &list, const std::string &directory, const std::string &target,
                         const std::string &replacement, bool deleteOld, const platform::CodePage &codePage)
{
    using Outcome = ModifyResult::Outcome;
    if (target.empty())
        return {Outcome::EmptyTarget};
    if (replacement.empty())
        return {Outcome::EmptyReplacement};
    if (!list.active() || list.recordCount() <= 0)
        return {Outcome::NothingListed};

    ModifyPlan plan(list, directory, target, replacement, codePage);
    if (plan.entries().empty())
        return {Outcome::NothingListed};

    // The run walks its plan, not the list: the cursor moves only to show the
    // row where the run stopped.
    const auto failedAt = [&list](const ModifyPlan::Entry &entry, std::error_code ec) {
        list.moveTo(entry.row);
        return ModifyResult{Outcome::CopyFailed, platform::windowsErrorCode(ec)};
    };
    if (const ModifyPlan::Entry *clash = plan.firstClash())
        return failedAt(*clash, platform::FileError::OverwritesListedFile);

    std::set<std::string> written; // directories that received copies
    const std::vector<ModifyPlan::Entry> &entries = plan.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ModifyPlan::Entry &entry = entries[i];
        // A NUL byte would cut the path short at the system call and make the
        // copy, and later the delete, act on another file: no name holds one.
        if (entry.oldPath.find('\0') != std::string::npos || entry.newPath.find('\0') != std::string::npos)
            return failedAt(entry, std::make_error_code(std::errc::invalid_argument));
        const auto mayReplace = [&plan, i](const platform::FileIdentity &taken) { return plan.mayReplace(i, taken); };
        if (const std::error_code ec = platform::copyFile(
                entry.oldPath, entry.newPath, deleteOld ? platform::Flush::Start : platform::Flush::Lazy, mayReplace))
            return failedAt(entry, ec);
        plan.copied(i);
        if (deleteOld)
            written.insert(platform::parentDirectory(entry.newPath));
    }

    // The old files go only once every copy is on stable storage: a power
    // cut right after a delete must not find the copy still in the cache.
    for (const std::string &dir : written) {
        if (const std::error_code ec = platform::syncDirectory(dir))
            return {Outcome::CopyFailed, platform::windowsErrorCode(ec)};
    }

    // The grid follows the list's cursor; it is told where the cursor stands
    // once the walk is over (or stopped by an error), not at each of its rows.
    store::ControlsDisabled quiet(list);
    store::WriteBatch batch(list.connection());
    list.first();
    if (!deleteOld) {
        store::filetable::disableRemainingRows(list);
        return {Outcome::Finished};
    }
    // Each old file goes just before its row is disabled, so that an error
    // of the data layer at one row leaves the old files of the rows after it
    // in place, as their rows still list them.
    for (const ModifyPlan::Entry &entry : entries) {
        platform::deleteFile(entry.oldPath);
        store::filetable::disableCurrentRow(list);
        list.next();
    }
    return {Outcome::Finished};
}

ModifyResult modifyFiles(store::Dataset &list, const ListOrigin &origin, const std::optional<std::string> &target,
                         const std::optional<std::string> &replacement, bool deleteOld,
                         const platform::CodePage &codePage)
{
    using Outcome = ModifyResult::Outcome;
    if (target && target->empty())
        return {Outcome::EmptyTarget};
    if (replacement && replacement->empty())
        return {Outcome::EmptyReplacement};
    if (!list.active() || list.recordCount() <= 0)
        return {Outcome::NothingListed};
    if (!isListFrom(list, origin))
        return {Outcome::UnknownDirectory};
    if (!target || !replacement) {
        list.first();
        return {Outcome::CopyFailed, platform::windowsErrorCode(std::make_error_code(std::errc::invalid_argument))};
    }
    return modifyFiles(list, origin.directory, *target, *replacement, deleteOld, codePage);
}

} // namespace ops
