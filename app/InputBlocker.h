#pragma once

#include <QObject>

class QWidget;

// While it exists, the user's input to `window` (keys, clicks, wheels,
// drags, touches, and the shortcuts and menus that come of them) is dropped:
// long work runs, the event loop goes on, and nothing else may start
// meanwhile. A box the window opens (a question) is a window of its own, and
// is answered as any.
class InputBlocker : public QObject {
    Q_OBJECT
public:
    explicit InputBlocker(QWidget *window);
    ~InputBlocker() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
};
