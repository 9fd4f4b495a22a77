#pragma once

#include "ops/Progress.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

// What long work tells of its progress, from its own thread, kept for the
// window's thread to take when it shows it: the latest state and name, the
// phase (taking back, deleting), whether it may still be stopped, and the
// user's stop. Cheap enough for every file: a word of progress takes a lock
// and copies a name. While a Pause exists, the work waits at its next word.
class SharedProgress : public ops::Progress {
public:
    // `changed` is called, from the work's thread, when the phase or whether
    // it may be stopped changes: whoever shows them follows.
    explicit SharedProgress(std::function<void()> changed = {}) : changed_(std::move(changed)) {}

    // The work's side.
    bool update(const State &state) override;
    void setStoppable(bool stoppable) override;
    void takingBack() override;
    void deleting() override;

    // The showing side.
    // The state last told, its name in `name`.
    State latest(std::string &name) const;
    bool stoppable() const { return stoppable_; }
    bool stopRequested() const { return stopRequested_; }
    bool isTakingBack() const { return takingBack_; }
    bool isDeleting() const { return deleting_; }
    // Asks the work to stop at its next word; false, and nothing done, while
    // it cannot stop.
    bool requestStop();

    // While one exists, the work waits at its next word of progress: the
    // main window asks the user a question whose answer may stop it.
    class Pause {
    public:
        explicit Pause(SharedProgress &progress);
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        SharedProgress &progress_;
    };

private:
    void setPaused(bool paused);
    void tellChanged() const
    {
        if (changed_)
            changed_();
    }

    std::function<void()> changed_;
    std::atomic<bool> stopRequested_ = false;
    std::atomic<bool> stoppable_ = true;
    std::atomic<bool> takingBack_ = false;
    std::atomic<bool> deleting_ = false;
    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    bool paused_ = false;
    State latest_;
    std::string latestName_;
};
