/*
 * Sets up the application object, which fixes the program's title from the program path and the
 * default font when it is built, and turns exceptions into error text. textOf rethrows a captured
 * exception so it can pick the text by the exception's type. guard and notify both send a caught
 * exception through textOf: guard passes it to the caller's show function or to the default
 * report, and notify passes it straight to the default report so the event loop keeps running. The
 * font, title and window-position helpers keep no state.
 */
#include "app/Application.h"

#include "app/Messages.h"
#include "store/DataError.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace {

// A function-local static, so the title exists from first use and is shared by the constructor,
// which sets it, and title(), which reads it.
QString &programTitle()
{
    static QString title;
    return title;
}

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // argv[0] is the program path as given on the command line; for example "/opt/x/listview.bin"
    // becomes "Listview".
    programTitle() = applicationTitle(QString::fromLocal8Bit(argv[0]));
    setFont(windowFont());
}

QString TApplication::title()
{
    return programTitle();
}

namespace {

QString textOf(std::exception_ptr error)
{
    try {
        // Rethrowing is the only way to look inside a std::exception_ptr; DataError is tried
        // before std::exception so that its text() is used rather than what().
        std::rethrow_exception(error);
    } catch (const store::DataError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void report(std::exception_ptr error)
{
    messages().showError(textOf(error));
}

} // namespace

bool TApplication::guard(const std::function<void()> &handler, const std::function<void(const QString &)> &show)
{
    try {
        handler();
        return true;
    } catch (...) {
        // An empty std::function tests false, so the default argument selects the default report.
        if (show)
            show(textOf(std::current_exception()));
        else
            report(std::current_exception());
        return false;
    }
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report(std::current_exception());
    }
    // Reached only after an exception; false tells Qt the event was not handled, and the loop goes
    // on.
    return false;
}

QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    return font;
}

QString applicationTitle(const QString &programPath)
{
    QString name = QFileInfo(programPath).fileName();
    // Only the first dot counts: "app.tar.gz" gives "app".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    // Program files here are named in lower case; the title starts with a
    // capital as a window title should.
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QPoint windowPosition(const QSize &frameSize, const QRect &available)
{
    const QPoint centred = available.center() - QPoint(frameSize.width() / 2, frameSize.height() / 2);
    // Only the near edges are clamped: a 900-high frame in an area from y 0 to 767 has centred y
    // 383 - 450 = -67, raised to 0, and its far edge then runs past the area.
    return {std::max(available.left(), centred.x()), std::max(available.top(), centred.y())};
}
