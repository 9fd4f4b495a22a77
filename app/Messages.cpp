#include "app/Messages.h"

#include "app/WindowThread.h"
#include "store/PublicFunction.h"

#include <cstdio>

namespace {

class StderrMessages : public Messages {
public:
    void showMessage(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void showError(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(errorReportText(text))); }
};

StderrMessages fallback;
Messages *installed = nullptr;

} // namespace

Messages &messages()
{
    return installed ? *installed : fallback;
}

Messages *setMessages(Messages *service)
{
    Messages *previous = installed;
    installed = service;
    return previous;
}

void showFailureNoticesAsMessages()
{
    // A notice may come from long work on a thread of its own (a search
    // that cannot read its rows back); its box opens on the windows' thread,
    // and the work waits until it is answered.
    store::setFailureNotice([](const QString &text) { onWindowThread([&text] { messages().showMessage(text); }); });
}

QString errorReportText(const QString &text)
{
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}
