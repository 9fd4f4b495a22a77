#pragma once

#include "app/InputBlocker.h"
#include "app/SharedProgress.h"
#include "platform/CodePage.h"

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

class QLabel;
class QProgressBar;
class QPushButton;

// The window that long work shows: it appears only once the work has run for
// half a second, over the main window, which takes no input meanwhile
// (InputBlocker), and shows the files and bytes done, the current name and,
// once it can tell, the time left, phase by phase. Its "取消" asks the work
// to stop.
//
// The work tells its progress from its own thread into progress() (a
// SharedProgress); the window takes the latest of it a few dozen times a
// second (poll) and follows its phase at once.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `caption` says what the work is ("正在搜索文件…"); `clock` is for tests.
    ProgressWindow(const QString &caption, const platform::CodePage &codePage, QWidget *parent,
                   Clock clock = &std::chrono::steady_clock::now);
    ~ProgressWindow() override;

    // What the work tells, from any thread.
    SharedProgress &progress() { return progress_; }

    // Runs `work` on a thread of its own (runOnWorkerThread) and returns
    // what it returns, or throws what it throws, once it has ended; the
    // window shows what it tells meanwhile.
    template <typename Work> auto run(Work &&work) -> std::invoke_result_t<Work &>
    {
        using Result = std::invoke_result_t<Work &>;
        if constexpr (std::is_void_v<Result>) {
            runOnWorker(work);
        } else {
            std::optional<Result> result;
            runOnWorker([&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    // Brings the window up to date with what the work last told: shows it
    // once the work has run for half a second, then its counts. While work
    // runs, a timer calls it every 40 ms.
    void poll();

    bool stopRequested() const { return progress_.stopRequested(); }
    bool stoppable() const { return progress_.stoppable(); }
    // Asks the work to stop, as 取消 does; nothing while it cannot stop.
    void requestStop();

    QLabel *CaptionLabel;
    QLabel *CountLabel;
    QLabel *NameLabel;
    QLabel *TimeLabel;
    QProgressBar *Bar;
    QPushButton *CancelButton;
    // Beside 取消 while it cannot act: why.
    QLabel *NoteLabel;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void runOnWorker(const std::function<void()> &work);
    // The caption, 取消 and the note beside it as the work last said.
    void followWork();
    void refresh(const ops::Progress::State &state, std::chrono::steady_clock::time_point now);
    // A new phase: its caption, and its count and pace from nothing.
    void startPhase(const QString &caption);

    platform::CodePage codePage_;
    Clock clock_;
    SharedProgress progress_;
    std::unique_ptr<InputBlocker> blocker_;
    std::chrono::steady_clock::time_point started_;
    // When the phase shown began: its time left comes from its own pace.
    std::chrono::steady_clock::time_point phaseStarted_;
    // What has been shown of the work's phase.
    bool shownTakingBack_ = false;
    bool shownDeleting_ = false;
    bool shownStoppable_ = true;
};
