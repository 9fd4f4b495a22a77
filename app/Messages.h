#pragma once

#include <QString>

// The two kinds of message box the program shows: the plain message of a
// handler, and the application's report of an error nobody caught. The program
// installs the modal implementation; tests install one that records.
class Messages {
public:
    virtual ~Messages() = default;
    virtual void showMessage(const QString &text) = 0;
    virtual void showError(const QString &text) = 0;
    // Start-up failed before the window could be shown.
    virtual void showFatal(const QString &text) { showError(text); }

    // The two buttons of a question; the first is the answer yes.
    enum class Buttons {
        OkCancel,       // "确定", "取消"
        YesNo,          // "是", "否"
        YesNoDefaultNo, // "是", "否", Enter answering no: for what the user
                        // should not agree to by a key pressed in passing
    };
    // A question the user answers before anything is done, titled like the
    // message boxes: true for the first button. A service that cannot ask
    // answers no, so nothing is done that nobody agreed to.
    virtual bool ask(const QString &text, Buttons buttons)
    {
        (void)text;
        (void)buttons;
        return false;
    }
};

// The installed service. Without one, messages go to stderr.
Messages &messages();
// Installs a service (not owned) and returns the previous one (may be null).
Messages *setMessages(Messages *service);

// Has the store's failure notices (the text ReopenQuery shows when the list
// cannot be opened) shown as plain messages by whichever service is installed
// at the time.
void showFailureNoticesAsMessages();

// The error report's text: a full stop is appended when the last character
// sorts after ".", so a text ending in a letter, a digit or a Chinese character
// gets one.
QString errorReportText(const QString &text);
