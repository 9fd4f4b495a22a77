#pragma once

#include "ops/MadeStampRecord.h"
#include "ops/ModifyPlan.h"
#include "ops/RunObserver.h"
#include "platform/FileStamp.h"

#include <cstddef>
#include <optional>
#include <string>

namespace ops {

// One file of the run: its old name and its new name, both as the run's
// directory descriptor resolves them.
struct Names {
    std::string old, fresh;
};

// What entry i is to get, as the look found it: all a making needs, handed
// to whichever thread makes it.
struct Job {
    std::size_t entry = 0;
    Names names;
    ModifyPlan::Standing standing = ModifyPlan::Standing::Free;
    // For an IdenticalCopy: the only entry the copy may replace.
    platform::FileStamp replaceOnly;
};

// The job of entry i of `plan`.
Job jobOf(const ModifyPlan &plan, std::size_t entry);

// How one file got its new name.
struct Made {
    RunObserver::Method method = RunObserver::Method::Copy;
    // The new name right after it was made, when it could be looked at.
    std::optional<platform::FileStamp> stamp;
    // What the delete of the old name is to be checked against
    // (MadeStampRecord); none where the old file is to stay.
    std::optional<MadeStamps> forDelete;
    // Whether the new name was created here, where nothing stood (rather
    // than an identical copy replaced, or an earlier run's link found).
    bool created = false;
};

} // namespace ops
