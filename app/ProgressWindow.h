#pragma once

#include "ops/Progress.h"
#include "platform/CodePage.h"

#include <QDialog>

#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The window that long work shows: it appears only once the work has run for
// half a second, over the main window, which takes no input meanwhile, and
// shows the files
// and bytes done, the current name and, once it can tell, the time left. Its
// "取消" asks the work to stop. The work runs on the window's own thread, so
// while it runs the window lets the event loop paint and take the click on
// "取消" a few dozen times a second, never at every file.
class ProgressWindow : public QDialog, public ops::Progress {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `caption` says what the work is ("正在搜索文件…"); `clock` is for tests.
    ProgressWindow(const QString &caption, const platform::CodePage &codePage, QWidget *parent,
                   Clock clock = &std::chrono::steady_clock::now);
    ~ProgressWindow() override;

    bool update(const State &state) override;
    void setStoppable(bool stoppable) override;
    // From 取消 on, a modify run's take-back: the caption says so.
    void takingBack() override;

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh(const State &state, std::chrono::steady_clock::time_point now);

    platform::CodePage codePage_;
    Clock clock_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastRefresh_;
    bool stopRequested_ = false;
    bool stoppable_ = true;
    bool blocking_ = false;
};
