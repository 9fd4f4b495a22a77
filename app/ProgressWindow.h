#pragma once

#include "ops/Progress.h"
#include "platform/CodePage.h"

#include <QDialog>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

class QLabel;
class QProgressBar;
class QPushButton;

// The window that long work shows: it appears only once the work has run for
// half a second, over the main window, which takes no input meanwhile, and
// shows the files and bytes done, the current name and, once it can tell, the
// time left. Its "取消" asks the work to stop.
//
// The work runs on a thread of its own (run), so that the windows' thread
// stays free: the windows repaint, a screen reader's questions are answered
// at once, and a request to close the main window arrives. The work tells
// its progress from its thread (update, setStoppable, takingBack); the
// window takes the latest of it a few dozen times a second (poll).
class ProgressWindow : public QDialog, public ops::Progress {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `caption` says what the work is ("正在搜索文件…"); `clock` is for tests.
    ProgressWindow(const QString &caption, const platform::CodePage &codePage, QWidget *parent,
                   Clock clock = &std::chrono::steady_clock::now);
    ~ProgressWindow() override;

    // Runs `work` on a thread of its own and returns what it returns, or
    // throws what it throws, once it has ended; meanwhile this thread's event
    // loop goes on and the window shows the progress `work` tells it.
    template <typename Work>
    auto run(Work &&work) -> std::invoke_result_t<Work &>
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

    // What the work tells, from any thread: cheap enough for every file.
    bool update(const State &state) override;
    void setStoppable(bool stoppable) override;
    // From 取消 on, a modify run's take-back: the caption says so.
    void takingBack() override;
    // A modify run's deletes: the caption says so, and that 取消 cannot act.
    void deleting() override;

    // Brings the window up to date with what the work last told: shows it
    // once the work has run for half a second, then its counts. While work
    // runs, a timer calls it every 40 ms.
    void poll();

    // While one exists, the work waits at its next word of progress: the
    // main window asks the user a question whose answer may stop it.
    class Pause {
    public:
        explicit Pause(ProgressWindow &window);
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        ProgressWindow &window_;
    };

    // A size as the window shows it: "512 字节", "1.5 KB", "3.0 MB", "4.0 GB".
    static QString sizeText(std::uint64_t bytes);

    bool stopRequested() const { return stopRequested_; }
    bool stoppable() const { return stoppable_; }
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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void runOnWorker(const std::function<void()> &work);
    // The caption and "取消" as the work last said (takingBack, setStoppable).
    void followWork();
    void refresh(const State &state, std::chrono::steady_clock::time_point now);
    void setPaused(bool paused);

    platform::CodePage codePage_;
    Clock clock_;
    std::chrono::steady_clock::time_point started_;
    // Told by the work, taken by poll.
    std::atomic<bool> stopRequested_ = false;
    std::atomic<bool> stoppable_ = true;
    std::atomic<bool> takingBack_ = false;
    std::atomic<bool> deleting_ = false;
    std::mutex mutex_;
    std::condition_variable resumed_;
    bool paused_ = false;
    State latest_;
    std::string latestName_;
    // What poll has shown of it.
    bool shownTakingBack_ = false;
    bool shownDeleting_ = false;
    bool shownStoppable_ = true;
    // When the phase shown began: its time left comes from its own pace.
    std::chrono::steady_clock::time_point phaseStarted_;
    // A new phase's first state is not known yet: the bar and the time left
    // wait for it.
    void startPhase(const QString &caption);
};
