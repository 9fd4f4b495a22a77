#include "ops/Preview.h"

#include "ops/ModifyPlan.h"
#include "ops/NameRules.h"
#include "ops/WorkAhead.h"
#include "platform/EntryKinds.h"
#include "platform/EntryNames.h"
#include "platform/FileError.h"
#include "platform/HardLink.h"
#include "platform/Path.h"
#include "platform/PooledThread.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <map>
#include <mutex>

namespace ops {

using Outcome = ModifyResult::Outcome;

Preview::Preview(const store::filetable::Rows &rows, const ListOrigin &origin, const std::optional<std::string> &target,
                 const std::optional<std::string> &replacement, bool deleteOld, const platform::CodePage &codePage)
    : rows_(rows), origin_(origin), folder_(origin.directory), target_(target), replacement_(replacement),
      deleteOld_(deleteOld), codePage_(codePage), leftOut_(rows.size(), 0)
{
    in_.resize(rows.size());
    for (std::size_t i = 0; i < in_.size(); ++i)
        in_[i] = std::uint32_t(i);
    listKnown_ = isListFrom(rows_, origin_);
    // What is not the rows' own (the boxes, the list's directory) stops the
    // run whatever is ticked: nothing to look at then.
    if (checkRunInputs(
            rows_, [this] { return listKnown_; }, target_, replacement_)) {
        planAndLook();
        return;
    }
    directory_ = platform::Directory::open(folder_, opening_);
    if (!opening_)
        way_.emplace(directory_, deleteOld_);
    lookAtOldFiles();
}

Preview::~Preview() = default;

// The old files are looked at on workers while this thread makes the plan
// and its look: the two need nothing of each other.
void Preview::lookAtOldFiles()
{
    if (opening_) {
        planAndLook();
        return;
    }
    making_.assign(size(), Unlooked);
    // A run that copies meets nothing at a regular file given a name beside
    // it; the directory's listing, read once, tells which files those are.
    std::optional<platform::ListedKinds> kinds;
    if (!way_->links()) {
        std::error_code unlisted; // then every file is looked at
        kinds.emplace(directory_, unlisted);
    }
    const platform::ListedKinds *regular = kinds ? &*kinds : nullptr;
    constexpr std::size_t kChunk = 512;
    std::atomic<std::size_t> next{0};
    std::vector<std::vector<std::pair<std::size_t, std::error_code>>> fails(WorkAhead::workersHere() + 1);
    std::exception_ptr failed;
    std::mutex failedMutex;
    const auto work = [&](std::size_t worker) {
        try {
            for (std::size_t from = next.fetch_add(kChunk); from < size(); from = next.fetch_add(kChunk))
                lookAtOldFiles(from, std::min(size(), from + kChunk), regular, fails[worker]);
        } catch (...) {
            const std::lock_guard lock(failedMutex);
            failed = std::current_exception();
            next = size();
        }
    };
    std::vector<platform::PooledThread> workers;
    if (size() >= 2 * kChunk) {
        for (std::size_t w = 1; w < fails.size(); ++w) {
            try {
                workers.emplace_back([&work, w] { work(w); });
            } catch (const std::system_error &) {
                break; // fewer workers: this thread does the rest
            }
        }
    }
    try {
        planAndLook();
    } catch (...) {
        next = size();
        for (platform::PooledThread &worker : workers)
            worker.join();
        throw;
    }
    work(0);
    for (platform::PooledThread &worker : workers)
        worker.join();
    if (failed)
        std::rethrow_exception(failed);
    for (const auto &some : fails)
        for (const auto &[row, ec] : some)
            makingFails_[row] = ec;
    foretellMaking();
}

// What making the new names of rows [from, to) would meet: the run's way
// where the file allows it, else a copy, or a failure.
void Preview::lookAtOldFiles(std::size_t from, std::size_t to, const platform::ListedKinds *kinds,
                             std::vector<std::pair<std::size_t, std::error_code>> &fails)
{
    for (std::size_t i = from; i < to; ++i) {
        std::string old = rows_.name(i);
        std::string fresh = MakeNewName(old, *target_, *replacement_, codePage_);
        const bool beside = fresh.find('/') == std::string::npos;
        if (!beside)
            making_[i] |= kInFolder;
        if (kinds && beside && fresh.size() <= NAME_MAX && kinds->find(old) == platform::ListedKind::RegularFile) {
            making_[i] |= Copy;
            continue;
        }
        const platform::LinkResult expected =
            way_->expect(platform::belowDirectory(std::move(old)), platform::belowDirectory(std::move(fresh)));
        switch (expected.outcome) {
        case platform::LinkOutcome::Linked:
            making_[i] |= Link;
            break;
        case platform::LinkOutcome::CopyInstead:
            making_[i] |= Copy;
            if (deleteOld_ && expected.error == platform::FileError::ReadOnlyFile)
                making_[i] |= kKeepsOld;
            break;
        case platform::LinkOutcome::Failed:
            making_[i] |= Fails;
            fails.emplace_back(i, expected.error);
            break;
        }
    }
}

// The run's checks, its plan and its look, in its order (modifyFiles and
// ModifyPlan::checkBeforeMaking), on the rows ticked; every row's own
// refusal besides.
void Preview::planAndLook()
{
    outcome_ = {Outcome::Finished};
    stopRow_.reset();
    stopsBeforeMaking_ = false;
    refusals_.clear();
    plan_.reset();
    if (in_.empty()) {
        outcome_ = {Outcome::NothingListed};
        return;
    }
    // The rows left in are the list the run is given, with their own
    // fingerprint, where the whole list is the search's: known to be from it
    // exactly when the whole list is.
    if (std::optional<ModifyResult> stop = checkRunInputs(
            ticked_, [this] { return listKnown_; }, target_, replacement_))
        return stopAt(in_.front(), *stop, true);
    plan_ = std::make_unique<ModifyPlan>(ticked_, folder_, *target_, *replacement_, codePage_);
    for (std::size_t entry = 0; entry < in_.size(); ++entry)
        if (plan_->clash(entry) != ModifyPlan::Clash::None)
            refuse(in_[entry], platform::FileError::OverwritesListedFile);
    if (const std::optional<std::size_t> clash = plan_->firstClash())
        stopAt(in_[*clash],
               {Outcome::CopyFailed, platform::windowsErrorCode(platform::FileError::OverwritesListedFile)}, true);
    if (opening_) {
        if (!stopRow_)
            stopAt(in_.front(), {Outcome::CopyFailed, platform::windowsErrorCode(opening_)}, true);
        return;
    }
    std::vector<ModifyPlan::Stop> every;
    const std::optional<ModifyPlan::Stop> looked = plan_->look(directory_, deleteOld_, &listing_, &every);
    for (const ModifyPlan::Stop &stop : every)
        if (!refusals_.count(in_[stop.entry]))
            refuse(in_[stop.entry], stop.error);
    if (looked && !stopRow_)
        stopAt(in_[looked->entry], {Outcome::CopyFailed, platform::windowsErrorCode(looked->error)}, true);
}

// What making each ticked row's new name would meet, as the run makes them
// (in the list's order, a row that repeats an earlier file skipped): the
// first row that fails stops a run its checks let through.
void Preview::foretellMaking()
{
    using Standing = ModifyPlan::Standing;
    if (!plan_ || making_.empty())
        return;
    // Whether new names can be made in a folder, asked once a folder: a
    // folder the user cannot write in stops the run at its first new name.
    std::map<std::string, std::error_code> writable;
    const auto unwritable = [&](const std::string &sub) {
        const auto [at, added] = writable.try_emplace(sub);
        if (added)
            at->second = platform::expectWritable(directory_, sub);
        return at->second;
    };
    for (std::size_t entry = 0; entry < in_.size(); ++entry) {
        const std::size_t row = in_[entry];
        if (plan_->repeats(entry) || refusals_.count(row) || plan_->standing(entry) != Standing::Free)
            continue;
        std::string sub;
        if (making_[row] & kInFolder) {
            const std::string below = platform::belowDirectory(plan_->newName(entry));
            if (below.find('/') != std::string::npos)
                sub = platform::parentDirectory(below);
        }
        std::error_code ec = unwritable(sub);
        if (!ec && (making_[row] & kMakingBits) == Fails)
            ec = makingFails_.at(row);
        if (!ec)
            continue;
        refuse(row, ec);
        if (!stopRow_)
            stopAt(row, {Outcome::CopyFailed, platform::windowsErrorCode(ec)}, false);
    }
}

void Preview::stopAt(std::size_t row, ModifyResult result, bool beforeMaking)
{
    outcome_ = std::move(result);
    stopRow_ = row;
    stopsBeforeMaking_ = beforeMaking;
}

void Preview::refuse(std::size_t row, std::error_code ec)
{
    refusals_.emplace(row, ec);
}

void Preview::leaveOut(const std::vector<std::size_t> &leftOut)
{
    std::fill(leftOut_.begin(), leftOut_.end(), 0);
    for (const std::size_t row : leftOut)
        if (row < leftOut_.size())
            leftOut_[row] = 1;
    in_.clear();
    for (std::size_t i = 0; i < leftOut_.size(); ++i)
        if (!leftOut_[i])
            in_.push_back(std::uint32_t(i));
    planAndLook();
    foretellMaking();
}

std::vector<std::size_t> Preview::leftOut() const
{
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < leftOut_.size(); ++i)
        if (leftOut_[i])
            rows.push_back(i);
    return rows;
}

std::size_t Preview::entryOf(std::size_t row) const
{
    return std::size_t(std::lower_bound(in_.begin(), in_.end(), std::uint32_t(row)) - in_.begin());
}

bool Preview::linked(std::size_t i) const
{
    if (!plan_ || making_.empty())
        return false;
    switch (plan_->standing(entryOf(i))) {
    case ModifyPlan::Standing::AlreadyLinked:
        return true;
    case ModifyPlan::Standing::IdenticalCopy:
        return false;
    case ModifyPlan::Standing::Free:
        break;
    }
    return (making_[i] & kMakingBits) == Link;
}

Preview::Tally Preview::tally() const
{
    // In the order of Result.
    static constexpr std::size_t Tally::*counts[] = {&Tally::rename,   &Tally::copy,   &Tally::copyKeepsOld,
                                                     &Tally::madeOnly, &Tally::stop,   &Tally::refused,
                                                     &Tally::notDone,  &Tally::leftOut};
    Tally tally;
    for (std::size_t i = 0; i < size(); ++i)
        ++(tally.*counts[std::size_t(result(i))]);
    return tally;
}

std::string Preview::oldName(std::size_t i) const
{
    return rows_.name(i);
}

std::optional<std::string> Preview::newName(std::size_t i) const
{
    if (!target_ || !replacement_ || target_->empty())
        return std::nullopt;
    return MakeNewName(oldName(i), *target_, *replacement_, codePage_);
}

std::vector<std::pair<std::size_t, std::size_t>> Preview::replaced(std::size_t i) const
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (!target_ || !replacement_ || target_->empty())
        return spans;
    for (const std::size_t at : replacedPlaces(oldName(i), *target_, *replacement_, codePage_))
        spans.emplace_back(at, replacement_->size());
    return spans;
}

Preview::Result Preview::result(std::size_t i) const
{
    if (leftOut_[i])
        return Result::LeftOut;
    if (stopRow_ && i == *stopRow_)
        return Result::Stop;
    if (refusals_.count(i))
        return Result::Refused;
    const Result copy = (making_.empty() || !(making_[i] & kKeepsOld)) ? Result::Copy : Result::CopyKeepsOld;
    if (!stopRow_)
        return linked(i) ? Result::Rename : copy;
    if (stopsBeforeMaking_ || i > *stopRow_)
        return Result::NotDone;
    return linked(i) ? Result::MadeOnly : copy;
}

std::optional<ModifyResult> Preview::refusal(std::size_t i) const
{
    const auto own = refusals_.find(i);
    if (own == refusals_.end())
        return stopRow_ == i ? std::optional<ModifyResult>(outcome_) : std::nullopt;
    ModifyResult said{Outcome::CopyFailed, platform::windowsErrorCode(own->second)};
    said.failedRow = rows_.key(i);
    said.failedNames = failedNamesAt(*plan_, entryOf(i), own->second);
    return said;
}

} // namespace ops
