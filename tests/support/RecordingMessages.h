#pragma once

#include "store/Messages.h"

#include <QStringList>

// Records every message box instead of showing it, and puts the previous
// service back when it goes.
class RecordingMessages : public store::Messages {
public:
    RecordingMessages() : previous_(store::setMessages(this)) {}
    ~RecordingMessages() override { store::setMessages(previous_); }

    void showMessage(const QString &text) override { log.append(QStringLiteral("message: ") + text); }
    void showError(const QString &text) override
    {
        log.append(QStringLiteral("error: ") + store::errorReportText(text));
    }
    void showFatal(const QString &text) override
    {
        log.append(QStringLiteral("fatal: ") + store::errorReportText(text));
    }

    QStringList log;

private:
    store::Messages *previous_;
};
