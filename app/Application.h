#pragma once

#include <QApplication>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

// The application object. An error that a handler lets through must not cross
// Qt's event loop: notify() catches it at the event's boundary, shows the
// default error report and goes on with the next event.
class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Runs a handler; an error it lets through ends it and is shown by the
    // default error report. Returns false when the handler ended that way.
    // `show` replaces the default error report (start-up uses its own box).
    static bool guard(const std::function<void()> &handler, const std::function<void(const QString &)> &show = {});

    // Not the display name: Qt would append that to every window's title.
    static QString title();
};

// The one font of the main window and every box and dialog it opens: "宋体"
// 12 pixels high, else the first Song/Ming style CJK face installed. The
// application object makes it the default, so that a message box, which
// belongs to no window, shows the same family as the window.
QFont windowFont();

// The application's title: the program file's name up to its first ".", its
// first character in upper case and every other in lower case.
QString applicationTitle(const QString &programPath);

// Where a window of `frameSize` (its frame included) goes on a screen whose
// available area is `available`: centred, except that a window larger than
// the area along either axis has its top or left edge on the area's, so its
// title bar and its first controls stay on the screen.
QPoint windowPosition(const QSize &frameSize, const QRect &available);
