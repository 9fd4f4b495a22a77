#pragma once

#include "app/Messages.h"

class QWidget;

// The modal message boxes: the plain message (no icon, one "OK" button) and
// the default error report (error icon), both titled with the application's
// title and centred on the screen.
class ModalMessages : public Messages {
public:
    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    // Titled "Application Error": start-up failed before the window existed.
    void showFatal(const QString &text) override;
    // No icon either; Escape and the close box answer no.
    bool ask(const QString &text, Buttons buttons) override;
};
