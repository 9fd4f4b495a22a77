#include "app/MessageBoxes.h"

#include "app/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

// Centred on the screen, not on the window: the report may come before the
// window is displayed.
void execCentred(QMessageBox &box)
{
    box.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    box.exec();
}

void showBox(QMessageBox::Icon icon, const QString &text, const QString &title = TApplication::title())
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    execCentred(box);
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

bool ModalMessages::ask(const QString &text, Buttons buttons)
{
    const bool okCancel = buttons == Buttons::OkCancel;
    QMessageBox box(QMessageBox::NoIcon, TApplication::title(), text, QMessageBox::NoButton);
    QPushButton *yes = box.addButton(okCancel ? QStringLiteral("确定") : QStringLiteral("是"), QMessageBox::AcceptRole);
    QPushButton *no = box.addButton(okCancel ? QStringLiteral("取消") : QStringLiteral("否"), QMessageBox::RejectRole);
    box.setDefaultButton(buttons == Buttons::YesNoDefaultNo ? no : yes);
    box.setEscapeButton(no);
    execCentred(box);
    return box.clickedButton() == yes;
}
