#include "app/ProgressWindow.h"

#include "app/Application.h"
#include "app/ProgressTexts.h"
#include "app/WorkerThread.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <iterator>

namespace {

using namespace std::chrono_literals;

// Work shorter than this shows no window at all.
constexpr auto kShowAfter = 500ms;
// How often the window is brought up to date: often enough to look alive,
// rare enough to cost nothing next to the work.
constexpr auto kRefreshEvery = 40ms;

} // namespace

ProgressWindow::ProgressWindow(const QString &caption, const platform::CodePage &codePage, QWidget *parent, Clock clock)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), codePage_(codePage),
      clock_(std::move(clock)),
      progress_([this] { QMetaObject::invokeMethod(this, &ProgressWindow::followWork, Qt::AutoConnection); })
{
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(TApplication::title());
    // Not modal: a modal window would keep the main window from hearing that
    // the user wants to close it. The main window's input is dropped while
    // the work runs (InputBlocker), which keeps the user from starting
    // anything else as modality would.
    setFixedSize(360, 150);
    if (parent)
        setFont(parent->font());

    const auto label = [this](const char *name, int top) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(16, top, 328, 18);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    CaptionLabel = label("CaptionLabel", 12);
    CaptionLabel->setText(caption);
    CountLabel = label("CountLabel", 32);
    NameLabel = label("NameLabel", 52);
    NameLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setGeometry(16, 74, 328, 16);
    Bar->setRange(0, 0);
    Bar->setTextVisible(false);
    TimeLabel = label("TimeLabel", 94);
    NoteLabel = new QLabel(this);
    NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
    NoteLabel->setGeometry(16, 119, 245, 18);
    NoteLabel->setTextFormat(Qt::PlainText);
    CancelButton = new QPushButton(QStringLiteral("取消"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(269, 116, 75, 24);
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, &ProgressWindow::requestStop);

    setAccessibleName(caption);
    CountLabel->setAccessibleName(QStringLiteral("进度"));
    NameLabel->setAccessibleName(QStringLiteral("当前文件"));
    Bar->setAccessibleName(QStringLiteral("进度条"));
    TimeLabel->setAccessibleName(QStringLiteral("剩余时间"));
    CancelButton->setAccessibleName(CancelButton->text());

    started_ = clock_();
    phaseStarted_ = started_;
    // The main window takes no input from now on, not only once this window
    // shows: the event loop goes on while the work runs.
    if (parent)
        blocker_ = std::make_unique<InputBlocker>(parent);
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::runOnWorker(const std::function<void()> &work)
{
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, this, &ProgressWindow::poll);
    ticks.start(kRefreshEvery);
    runOnWorkerThread(work);
}

void ProgressWindow::requestStop()
{
    if (progress_.requestStop())
        CancelButton->setEnabled(false);
}

void ProgressWindow::startPhase(const QString &caption)
{
    CaptionLabel->setText(caption);
    setAccessibleName(caption);
    phaseStarted_ = clock_();
    TimeLabel->clear();
    Bar->setValue(0);
}

void ProgressWindow::followWork()
{
    // The caption and the button follow the work at once, shown or not.
    if (progress_.isTakingBack() && !shownTakingBack_) {
        shownTakingBack_ = true;
        startPhase(progresstexts::takingBackCaption());
    }
    if (progress_.isDeleting() && !shownDeleting_) {
        shownDeleting_ = true;
        startPhase(progresstexts::deletingCaption());
    }
    if (shownStoppable_ != progress_.stoppable()) {
        shownStoppable_ = progress_.stoppable();
        CancelButton->setEnabled(shownStoppable_ && !progress_.stopRequested());
    }
    // A greyed 取消 says why, where the user looks for it.
    const QString note = shownStoppable_ ? QString() : progresstexts::cannotStopText(progress_.isDeleting());
    if (NoteLabel->text() != note) {
        NoteLabel->setText(note);
        NoteLabel->setAccessibleName(note);
    }
}

void ProgressWindow::poll()
{
    followWork();
    const auto now = clock_();
    if (now - started_ < kShowAfter)
        return;
    if (!isVisible()) {
        // Over the main window; on the screen's middle while there is none
        // to see yet (the start's recovery runs before it shows).
        const QWidget *owner = parentWidget();
        if (owner && owner->isVisible())
            move(owner->geometry().center() - rect().center());
        else if (const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
            move(windowPosition(frameGeometry().size(), screen->availableGeometry()));
        show();
        // The wait cursor would hide that "取消" can be clicked.
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(Qt::BusyCursor);
    }
    std::string name;
    ops::Progress::State state = progress_.latest(name);
    state.currentName = name;
    refresh(state, now);
}

void ProgressWindow::refresh(const ops::Progress::State &state, std::chrono::steady_clock::time_point now)
{
    CountLabel->setText(progresstexts::countText(state));
    // The file being copied keeps its bytes in sight, so that a large one
    // shows it is moving.
    const QString bytes = progresstexts::bytesText(state);
    const QFontMetrics metrics = NameLabel->fontMetrics();
    const QString name = metrics.elidedText(codePage_.toUnicode(state.currentName), Qt::ElideMiddle,
                                            NameLabel->width() - metrics.horizontalAdvance(bytes));
    NameLabel->setText(name + bytes);

    const double done = progresstexts::doneFraction(state);
    if (state.filesTotal > 0) {
        Bar->setRange(0, 1000);
        Bar->setValue(int(std::lround(std::clamp(done, 0.0, 1.0) * 1000)));
    }
    const QString left = progresstexts::timeLeftText(done, std::chrono::duration<double>(now - phaseStarted_).count());
    if (left.isEmpty())
        TimeLabel->clear();
    else
        TimeLabel->setText(left);
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    // The window goes when the work ends; closing it early asks to stop.
    requestStop();
    event->ignore();
}

void ProgressWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape would reject the dialog; here it is the same as "取消".
    if (event->key() == Qt::Key_Escape) {
        requestStop();
        return;
    }
    QDialog::keyPressEvent(event);
}
