#pragma once

#include "ops/MakeJob.h"
#include "platform/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace platform { class Directory; }

namespace ops {

class ModifyPlan;
class WayChoice;

// The way a ticked run gives its files their new names where the file
// system has a rename that never replaces: one call a file, in the list's
// order. A renamed file keeps its identity and has one name at every
// moment, so nothing is removed and no content is compared; what takes a
// rename back is the identity the plan journals for each file it may
// rename. Whether the file system has the rename is found out once, from
// the first rename's answer.
class RenameWay {
public:
    // Looks at the old file of every entry of `plan` that the run may
    // rename: one whose new name is free, listed once, a regular file its
    // owner may write (any other is made the other ways, as before). Nothing
    // is renamed unless the run's choice is the rename way.
    RenameWay(const ModifyPlan &plan, const platform::Directory &directory, const WayChoice &choice);

    // The identity of entry i's old file, where the run may rename it.
    std::optional<platform::FileIdentity> identity(std::size_t i) const;
    // Whether the run still renames: not where the first rename found none.
    bool on() const { return on_; }
    // Whether a rename was tried.
    bool asked() const { return asked_; }

    enum class Answer {
        Renamed,  // entry i has its new name
        OtherWay, // nothing done: the file is made another way (not renamable,
                  // its new name on another file system, or no rename here)
        Failed,   // nothing done: the run stops at this row with `error`
    };
    // Gives the job's old file its new name (both relative to the run's
    // directory); for Renamed, `made` says so, with the file's identity.
    Answer rename(const Job &job, Made &made, std::error_code &error);
    bool renamed(std::size_t i) const { return !renamed_.empty() && renamed_[i]; }

    // At a stop: every renamed file gets its old name back as a further
    // link, so that it stands under its old name as every other old file
    // does and keeps its new one, as a file another way made; where no link
    // can be made it is renamed back. A name taken meanwhile is left, and
    // the file stays under its new name only. Returns how many stayed so.
    std::size_t giveOldNamesBack(const ModifyPlan &plan);

private:
    const platform::Directory &directory_;
    bool on_ = false;
    bool asked_ = false; // the first rename has answered
    std::uint64_t device_ = 0;
    std::vector<std::uint64_t> inodes_; // 0: not to be renamed
    std::vector<bool> renamed_;
};

} // namespace ops
