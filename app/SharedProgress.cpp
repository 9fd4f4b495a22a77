/*
 * Passes progress from the work's thread to the window's. update stores the latest state and name
 * under the mutex, then blocks while a Pause exists, and returns false once a stop was requested.
 * The window copies the state out with latest. The phase and stop flags are atomics that are read
 * without the lock, and a phase change calls the changed callback on the work's thread.
 */
#include "app/SharedProgress.h"

bool SharedProgress::update(const State &state)
{
    std::unique_lock lock(mutex_);
    // The name is kept only in latestName_, and latest_ holds none, so latest() gives the name
    // only through its out-parameter.
    latestName_.assign(state.currentName);
    latest_ = state;
    latest_.currentName = {};
    // The wait releases the lock, so latest() can still read while the work is paused. The stop
    // flag is checked only after the pause ends.
    resumed_.wait(lock, [this] { return !paused_; });
    return !stopRequested_;
}

void SharedProgress::setStoppable(bool stoppable)
{
    stoppable_ = stoppable;
    tellChanged();
}

void SharedProgress::takingBack()
{
    stoppable_ = false;
    takingBack_ = true;
    tellChanged();
}

void SharedProgress::deleting()
{
    // The phase first: whoever follows sees why it can no longer stop.
    deleting_ = true;
    stoppable_ = false;
    tellChanged();
}

ops::Progress::State SharedProgress::latest(std::string &name) const
{
    const std::lock_guard lock(mutex_);
    name = latestName_;
    State state = latest_;
    state.currentName = {};
    return state;
}

bool SharedProgress::requestStop()
{
    if (!stoppable_)
        return false;
    stopRequested_ = true;
    return true;
}

SharedProgress::Pause::Pause(SharedProgress &progress) : progress_(progress)
{
    progress_.setPaused(true);
}

SharedProgress::Pause::~Pause()
{
    progress_.setPaused(false);
}

void SharedProgress::setPaused(bool paused)
{
    {
        const std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    // Only the resume needs a wake-up. A pause takes hold at the work's next update, which checks
    // paused_ under the lock.
    if (!paused)
        resumed_.notify_all();
}
