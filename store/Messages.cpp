/*
 * Sends messages to the service installed by setMessages, or else to a fallback that prints them
 * to stderr; setMessages returns the service it replaces, and errors pass through errorReportText.
 */
#include "store/Messages.h"

#include <cstdio>

namespace store {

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

QString errorReportText(const QString &text)
{
    // Adds a period only when the last character sorts above '.': "failed" becomes "failed.",
    // while text ending in '.', '!' or a space stays as it is.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

} // namespace store
