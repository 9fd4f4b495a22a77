#pragma once

#include "ops/Progress.h"
#include "platform/CodePage.h"

#include <chrono>
#include <ostream>

namespace cli {

// Ctrl+C for the time it lives: SIGINT asks the work to stop, as "取消"
// does, instead of ending the process; the work ends at its next safe point
// (a run is taken back before its deletes; undo and recovery go to their
// end). The handler before it comes back when it goes.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;
    // Whether SIGINT came while one was in force.
    static bool interrupted();
};

// The progress of long work as one line on a terminal (files done, time
// left, the phase), drawn again at most every tenth of a second once the
// work has run half a second, and wiped when the work ends; nothing on
// anything but a terminal. Asks the work to stop once Ctrl+C came.
class TerminalProgress final : public ops::Progress {
public:
    TerminalProgress(std::ostream &err, bool terminal, const platform::CodePage &codePage);
    ~TerminalProgress() override;
    bool update(const State &state) override;
    void takingBack() override;
    void deleting() override;
    // Wipes the line, before the command writes what the work came to.
    void clear();
    // The work's caption from here on, in the window's words
    // ("正在修改文件…"); the time left is counted from now.
    void startPhase(const QString &caption);

private:
    void draw(const State &state);

    using Clock = std::chrono::steady_clock;
    std::ostream &err_;
    const bool terminal_;
    const platform::CodePage &codePage_;
    const Clock::time_point started_ = Clock::now();
    Clock::time_point phaseStarted_ = started_;
    Clock::time_point drawn_{};
    QString caption_;
    bool shown_ = false;
};

} // namespace cli
