#include "app/MessageBoxes.h"

#include "app/Application.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

namespace {

// Centred on the screen, not on the window: the report may come before the
// window is displayed.
void execCentred(QMessageBox &box)
{
    // A name holding "<" is a name, not markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(pathsBreakAtSlashes(box.text()));
    // The box sizes itself to its text; a spacer across its grid keeps it as
    // wide as its title.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth(box.windowTitle(), box.font()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    box.exec();
}

} // namespace

QString pathsBreakAtSlashes(const QString &text)
{
    static const QChar joiner(0x2060), breakHere(0x200B), openQuote(0x201C), closeQuote(0x201D);
    QString out;
    out.reserve(text.size() * 2);
    bool inPath = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == closeQuote) {
            inPath = false;
        } else if (inPath) {
            // Between two characters of the path, never inside a surrogate pair.
            if (!c.isLowSurrogate())
                out.append(text[i - 1] == QLatin1Char('/') ? breakHere : joiner);
        } else if (c == QLatin1Char('/') && (i == 0 || text[i - 1] == QLatin1Char('\n') || text[i - 1] == openQuote)) {
            inPath = true;
        }
        out.append(c);
    }
    return out;
}

int titleWidth(const QString &title, const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    if (bold.pixelSize() > 0)
        bold.setPixelSize(bold.pixelSize() * 5 / 4);
    else
        bold.setPointSizeF(bold.pointSizeF() * 1.25);
    // The frame's icon on the left, and minimise, maximise and close on the
    // right, at about 30 pixels each.
    constexpr int kFrameParts = 4 * 30;
    return QFontMetrics(bold).horizontalAdvance(title) + kFrameParts;
}

namespace {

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
