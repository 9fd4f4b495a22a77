#include "ops/Preview.h"

#include "ops/ListOrigin.h"
#include "ops/ModifyPlan.h"
#include "ops/NameRules.h"
#include "platform/EntryKinds.h"
#include "platform/EntryNames.h"
#include "platform/FileError.h"
#include "platform/HardLink.h"
#include "platform/Path.h"
#include "store/FileTable.h"

#include <climits>
#include <map>

namespace ops {

using Outcome = ModifyResult::Outcome;

Preview::Preview(const store::filetable::Rows &rows, const ListOrigin &origin, const std::optional<std::string> &target,
                 const std::optional<std::string> &replacement, bool deleteOld, const platform::CodePage &codePage)
    : rows_(rows), folder_(origin.directory), target_(target), replacement_(replacement), codePage_(codePage)
{
    if (rows.empty()) {
        outcome_ = {Outcome::NothingListed};
        return;
    }
    size_ = rows.size();
    foretell(origin, deleteOld);
}

// The run's own checks, in its order (modifyFiles): one that fails stops it
// before anything is made.
void Preview::foretell(const ListOrigin &origin, bool deleteOld)
{
    if (std::optional<ModifyResult> stop = checkRunInputs(rows_, origin, target_, replacement_))
        return stopAt(0, *stop, true);
    plan_ = std::make_unique<ModifyPlan>(rows_, origin.directory, *target_, *replacement_, codePage_);
    if (const std::optional<ModifyPlan::Stop> stop = plan_->checkBeforeMaking(origin.directory, deleteOld, directory_))
        return stopAt(stop->entry, {Outcome::CopyFailed, platform::windowsErrorCode(stop->error)}, true);
    forecastMaking(deleteOld);
}

Preview::~Preview() = default;

void Preview::stopAt(std::size_t row, ModifyResult result, bool beforeMaking)
{
    outcome_ = result;
    stopRow_ = row;
    stopsBeforeMaking_ = beforeMaking;
}

// What making each new name would meet, as the run makes them (in the list's
// order, a row that repeats an earlier file skipped): the run's way where
// the file allows it, else a copy, and the first old file that neither can
// be made of stops the run.
void Preview::forecastMaking(bool deleteOld)
{
    using Standing = ModifyPlan::Standing;
    way_.emplace(directory_, deleteOld);
    made_.assign(size_, Copy);
    // A directory that cannot be listed leaves every entry to a look of its own.
    std::error_code unlisted;
    const platform::ListedKinds kinds(directory_, unlisted);
    // A replacement without "/" and no longer than the target gives every
    // listed entry a new name beside it, no longer than its own.
    const bool namesBeside = replacement_->find('/') == std::string::npos && replacement_->size() <= target_->size();
    // Whether new names can be made in a folder, asked once a folder: a
    // folder the user cannot write in stops the run at its first new name.
    std::map<std::string, std::error_code> writable;
    const auto unwritable = [&](const std::string &sub) {
        const auto [at, added] = writable.try_emplace(sub);
        if (added)
            at->second = platform::expectWritable(directory_, sub);
        return at->second;
    };
    for (std::size_t i = 0; i < size_; ++i) {
        switch (plan_->standing(i)) {
        case Standing::AlreadyLinked:
            made_[i] = Link;
            continue;
        case Standing::IdenticalCopy:
            continue;
        case Standing::Free:
            break;
        }
        std::string old = plan_->oldName(i);
        const bool regular = kinds.find(old) == platform::ListedKind::RegularFile;
        std::string fresh = regular && namesBeside ? std::string() : plan_->newName(i);
        const std::string below = platform::belowDirectory(fresh);
        const std::string sub = below.find('/') == std::string::npos ? std::string() : platform::parentDirectory(below);
        if (const std::error_code ec = unwritable(sub); ec && !plan_->repeats(i))
            return stopAt(i, {Outcome::CopyFailed, platform::windowsErrorCode(ec)}, false);
        // A regular file given a name beside it: nothing but the file itself
        // decides between link and copy, and nothing stops its making.
        if (regular && (namesBeside || (fresh.find('/') == std::string::npos && fresh.size() <= NAME_MAX))) {
            made_[i] = way_->links() ? Unlooked : Copy;
            continue;
        }
        const platform::LinkResult expected = expectMaking(std::move(old), std::move(fresh));
        if (expected.outcome == platform::LinkOutcome::Failed && !plan_->repeats(i))
            return stopAt(i, {Outcome::CopyFailed, platform::windowsErrorCode(expected.error)}, false);
        made_[i] = expected.outcome == platform::LinkOutcome::Linked ? Link : Copy;
    }
}

platform::LinkResult Preview::expectMaking(std::string old, std::string fresh) const
{
    return way_->expect(platform::belowDirectory(std::move(old)), platform::belowDirectory(std::move(fresh)));
}

bool Preview::linked(std::size_t i) const
{
    if (i >= made_.size())
        return false;
    if (made_[i] == Unlooked) {
        auto [old, fresh] = plan_->names(i);
        made_[i] =
            expectMaking(std::move(old), std::move(fresh)).outcome == platform::LinkOutcome::Linked ? Link : Copy;
    }
    return made_[i] == Link;
}

Preview::Tally Preview::tally() const
{
    // In the order of Result.
    static constexpr std::size_t Tally::*counts[] = {&Tally::rename, &Tally::copy, &Tally::madeOnly, &Tally::stop,
                                                     &Tally::notDone};
    Tally tally;
    for (std::size_t i = 0; i < size_; ++i)
        ++(tally.*counts[std::size_t(result(i))]);
    return tally;
}

std::string Preview::oldName(std::size_t i) const
{
    if (plan_)
        return plan_->oldName(i);
    return rows_.name(i);
}

std::optional<std::string> Preview::newName(std::size_t i) const
{
    if (plan_)
        return plan_->newName(i);
    if (!target_ || !replacement_ || target_->empty())
        return std::nullopt;
    return MakeNewName(oldName(i), *target_, *replacement_, codePage_);
}

Preview::Result Preview::result(std::size_t i) const
{
    if (!stopRow_)
        return linked(i) ? Result::Rename : Result::Copy;
    if (i == *stopRow_)
        return Result::Stop;
    if (stopsBeforeMaking_ || i > *stopRow_)
        return Result::NotDone;
    return linked(i) ? Result::MadeOnly : Result::Copy;
}

} // namespace ops
