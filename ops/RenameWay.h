#pragma once

#include "ops/Way.h"
#include "ops/LookAhead.h"
#include "platform/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Directory;
class ListedNames;
} // namespace platform

namespace ops {

class ModifyPlan;

// The way a ticked run gives its files their new names where the file
// system has a rename that never replaces: one call a file, in the list's
// order, on the run's thread. A renamed file keeps its identity and has one
// name at every moment, so nothing is removed and no content is compared;
// what takes a rename back is the identity the plan journals for each file
// it may rename. Whether the file system has the rename is found out once,
// from the first rename's answer: where it has none, the way hands the run
// to the link way. A file it does not take (see the constructor) and a new
// name on another file system are made the link way, that file alone.
class RenameWay : public Way {
public:
    // Finds the identity of the old file of every entry of `plan` that the
    // run may rename: one whose new name is free, listed once, a regular
    // file its owner may write (any other is made the other ways). Where the look's read of the directory (`listing`) gives
    // inode numbers, they are taken from it; elsewhere each old file is
    // looked at here. Either way each file is looked at again shortly before
    // its rename (stillTheFile). `other` makes what this way does not.
    RenameWay(const ModifyPlan &plan, const platform::Directory &directory, const platform::ListedNames *listing,
              std::unique_ptr<Way> other);

    Answer make(const Job &job, const platform::CopyProgress *progress, Made &made, std::error_code &error) override;
    // Until a rename found none here.
    bool inOrder() const override { return on_; }
    // The first files are looked at while the plan is flushed.
    void whilePlanIsWritten() override;
    void keep(const Job &job, const Made &made) override;
    // Renames alone remove no name: one flush puts them on the disk, and the
    // journal's end follows with the rows, needing none of its own.
    std::error_code flush(const std::set<std::string> &written, RunObserver *observer) override;
    bool flushOnlyWaits() const override { return !othersMade_; }
    // A renamed file's old name went with the rename.
    bool finishes(std::size_t entry) const override { return !renamed(entry) && other_->finishes(entry); }
    std::error_code finish(const Job &job) override { return other_->finish(job); }
    void takeBack(const Job &job, const Made &made) override { other_->takeBack(job, made); }
    // Every renamed file gets its old name back as a further link, so that
    // it stands under its old name as every other old file does and keeps
    // its new one, as a file another way made; where no link can be made it
    // is renamed back. Either only while the entry at its new name is still
    // the file. A file whose old name was taken meanwhile, or that neither
    // gives back, stays under its new name only, and is told.
    Left stop() override;
    std::optional<platform::FileIdentity> identity(std::size_t i) const override;

private:
    bool renamed(std::size_t i) const { return !renamed_.empty() && renamed_[i]; }
    // Whether entry `i`'s old name still names the file the journal knows,
    // one that may be renamed: the look at it.
    bool stillTheFile(std::size_t i) const;

    const ModifyPlan &plan_;
    const platform::Directory &directory_;
    std::unique_ptr<Way> other_;
    bool on_ = false;
    bool renamedAny_ = false; // a file was renamed
    bool othersMade_ = false; // a file was made another way: its old name is to go
    std::uint64_t device_ = 0;
    std::vector<std::uint64_t> inodes_; // 0: not to be renamed
    std::vector<bool> renamed_;
    // Asked of each file just before its rename; last, so that its worker
    // stops before the rest goes.
    std::unique_ptr<LookAhead> looks_;
};

} // namespace ops
