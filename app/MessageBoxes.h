#pragma once

#include "app/Messages.h"

#include <QString>

class QFont;
class QWidget;

// The modal message boxes: the plain message (no icon, one "OK" button) and
// the default error report (error icon), both titled with the application's
// title and centred on the screen. A box is never narrower than its title
// needs, however short its text, and a path in its text breaks only after a
// "/" (pathsBreakAtSlashes).
class ModalMessages : public Messages {
public:
    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    // Titled "Application Error": start-up failed before the window existed.
    void showFatal(const QString &text) override;
    // No icon either; Escape and the close box answer no.
    bool ask(const QString &text, Buttons buttons) override;
};

// `text` with every path in it (a line that begins with "/", or a quoted
// “/...”) held together but after each "/": word joiners between its other
// characters, a zero-width space after each "/". Left alone, a box breaks a
// long path between any two Chinese characters or at a space, mid-name.
QString pathsBreakAtSlashes(const QString &text);

// The least width of a box titled `title`, so that a window manager does not
// cut the title short: the title in a bold face a little larger than `font`,
// which title bars use, and room for the frame's icon and buttons.
int titleWidth(const QString &title, const QFont &font);
