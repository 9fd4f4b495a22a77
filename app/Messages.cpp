#include "app/Messages.h"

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
    store::setFailureNotice([](const QString &text) { messages().showMessage(text); });
}

QString errorReportText(const QString &text)
{
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}
