#pragma once

#include "app/ProgressWindow.h"
#include "platform/CodePage.h"

#include <QGuiApplication>
#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

// How the main window runs each piece of long work (a search, a run, an undo,
// a recovery): under a busy cursor, with a progress window of its caption
// over the window, the work on a thread of its own. A request to close the
// window meanwhile is answered by the kind of work (closeRequested); once
// the work has ended, the window closes if it was asked to, and the work's
// own messages are not shown then.
class LongWork {
public:
    enum class Kind {
        Search, // a close stops it where it is
        Modify, // a close while it makes its new names asks whether to stop
        Other,  // a close waits for its end
    };

    LongWork(QWidget &window, const platform::CodePage &codePage) : window_(window), codePage_(codePage) {}
    LongWork(const LongWork &) = delete;
    LongWork &operator=(const LongWork &) = delete;

    // Whether work is under way.
    bool busy() const { return current_ != nullptr; }

    // Runs `work`, given the progress to tell, and hands back what it
    // returns; nullopt when the window is to close now. What `work` throws
    // comes out of here once the work has ended.
    template <typename Work> auto run(const QString &caption, Kind kind, Work &&work)
        -> std::optional<std::invoke_result_t<Work &, ops::Progress &>>
    {
        using Result = std::invoke_result_t<Work &, ops::Progress &>;
        std::optional<Result> result;
        {
            const BusyCursor busy;
            ProgressWindow progress(caption, codePage_, &window_);
            const Current current(*this, progress, kind);
            result.emplace(progress.run([&] { return work(progress.progress()); }));
        }
        if (closeAfterwards())
            return std::nullopt;
        return result;
    }

    // The window was asked to close while work runs: it closes once the work
    // has ended, never half-way through it. A run still making its new names
    // is stopped (and taken back) first if the user says so; a search stops
    // at once; deletes, an undo and a recovery go on to their end.
    void closeRequested();

private:
    // A busy cursor for as long as the work runs, restored however it ends.
    struct BusyCursor {
        BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
        ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    };
    struct Current {
        Current(LongWork &work, ProgressWindow &window, Kind kind) : work(work)
        {
            work.current_ = &window;
            work.kind_ = kind;
        }
        ~Current() { work.current_ = nullptr; }
        Current(const Current &) = delete;
        Current &operator=(const Current &) = delete;
        LongWork &work;
    };
    // True, and the window's close is on its way, when one was asked for.
    bool closeAfterwards();

    QWidget &window_;
    platform::CodePage codePage_;
    ProgressWindow *current_ = nullptr;
    Kind kind_ = Kind::Other;
    bool closeAfterWork_ = false;
};
