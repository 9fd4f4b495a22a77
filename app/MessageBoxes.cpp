#include "app/MessageBoxes.h"

#include "app/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

void showBox(QMessageBox::Icon icon, const QString &text, const QString &title = TApplication::title())
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Centred on the screen, not on the window: the report may come before
    // the window is displayed.
    box.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    box.exec();
}

} // namespace

void ModalMessages::showMessage(const QString &text)
{
    showBox(QMessageBox::NoIcon, text);
}

void ModalMessages::showError(const QString &text)
{
    showBox(QMessageBox::Critical, errorReportText(text));
}

void ModalMessages::showFatal(const QString &text)
{
    showBox(QMessageBox::Critical, errorReportText(text), QStringLiteral("Application Error"));
}
