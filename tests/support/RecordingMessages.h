#pragma once

#include "app/Messages.h"

#include <QStringList>

// Records every message box instead of showing it, and puts the previous
// service back when it goes. The store's failure notices come here too, as
// plain messages, once the test main has connected them to the service.
class RecordingMessages : public Messages {
public:
    RecordingMessages() : previous_(setMessages(this)) {}
    ~RecordingMessages() override { setMessages(previous_); }
    RecordingMessages(const RecordingMessages &) = delete;
    RecordingMessages &operator=(const RecordingMessages &) = delete;

    void showMessage(const QString &text) override { log.append(QStringLiteral("message: ") + text); }
    void showError(const QString &text) override { log.append(QStringLiteral("error: ") + errorReportText(text)); }
    void showFatal(const QString &text) override { log.append(QStringLiteral("fatal: ") + errorReportText(text)); }
    // Logged with its buttons; answered from `answers`, in order, and no
    // once they run out.
    bool ask(const QString &text, Buttons buttons) override
    {
        switch (buttons) {
        case Buttons::OkCancel:
            log.append(QStringLiteral("ask 确定/取消: ") + text);
            break;
        case Buttons::YesNo:
            log.append(QStringLiteral("ask 是/否: ") + text);
            break;
        case Buttons::YesNoDefaultNo:
            log.append(QStringLiteral("ask 是/否（默认否）: ") + text);
            break;
        }
        return !answers.isEmpty() && answers.takeFirst();
    }

    // The plain messages' texts, in order, without what they were shown as.
    QStringList messageTexts() const { return withPrefix(QStringLiteral("message: ")); }
    // The error reports and fatal errors, in order.
    QStringList errors() const { return withPrefix(QStringLiteral("error: ")) + withPrefix(QStringLiteral("fatal: ")); }

    QStringList log;
    QList<bool> answers;

private:
    QStringList withPrefix(const QString &prefix) const
    {
        QStringList out;
        for (const QString &entry : log)
            if (entry.startsWith(prefix))
                out.append(entry.mid(prefix.size()));
        return out;
    }

    Messages *previous_;
};
