#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ops {

// How far long work has come, told to whoever shows it, who answers whether
// the user asked to stop. The work calls update() at every file (and, while
// copying, at every block); the receiver decides how often it does anything
// with it, so that a call costs next to nothing.
class Progress {
public:
    struct State {
        std::size_t filesDone = 0;
        std::size_t filesTotal = 0; // 0 while unknown (a search)
        // Of the file being copied now: a large file moves the progress too.
        std::uint64_t bytesDone = 0;
        std::uint64_t bytesTotal = 0; // 0 where bytes do not count
        std::string_view currentName; // bytes in the code page
    };

    virtual ~Progress() = default;
    // False once the user asked to stop: the work ends at its next safe point.
    virtual bool update(const State &state) = 0;
    // Whether the work may still be stopped; once it may not (the old files
    // are being deleted), the receiver no longer offers to.
    virtual void setStoppable(bool stoppable) { (void)stoppable; }
    // The work was stopped and what it did is now being taken back (a
    // cancelled modify run): the receiver says so until the work ends.
    virtual void takingBack() {}
    // A modify run now deletes its old files: a phase of its own, counted
    // from the first file again, which cannot be stopped.
    virtual void deleting() {}
};

// How every piece of long work tells its Progress, when it has one: which
// file it is at, and how far into a large one. Without a receiver every call
// answers "go on" and costs nothing.
class ProgressReport {
public:
    explicit ProgressReport(Progress *progress, std::size_t filesTotal = 0) : progress_(progress)
    {
        state_.filesTotal = filesTotal;
    }

    bool active() const { return progress_ != nullptr; }
    // Now at file `done` (counted from 0), named `name`; its bytes start
    // again. False once the user asked to stop.
    bool file(std::size_t done, std::string_view name = {})
    {
        if (!progress_)
            return true;
        state_.filesDone = done;
        state_.currentName = name;
        state_.bytesDone = state_.bytesTotal = 0;
        return progress_->update(state_);
    }
    // Within the current file.
    bool bytes(std::uint64_t done, std::uint64_t inAll)
    {
        if (!progress_)
            return true;
        state_.bytesDone = done;
        state_.bytesTotal = inAll;
        return progress_->update(state_);
    }
    // From here on the work can no longer be stopped.
    void unstoppable()
    {
        if (progress_)
            progress_->setStoppable(false);
    }
    // The old files' deletes begin (see Progress::deleting).
    void deleting()
    {
        if (progress_)
            progress_->deleting();
    }

private:
    Progress *progress_;
    Progress::State state_;
};

} // namespace ops
