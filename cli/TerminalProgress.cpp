/*
 * Draws the progress line and turns Ctrl+C into a stop request. InterruptScope's SIGINT handler
 * only sets an atomic flag, which TerminalProgress::update hands back to the work by returning
 * false. The line is drawn only on a terminal, and it is wiped with a carriage return followed by
 * an erase to the end of the line.
 */
#include "cli/TerminalProgress.h"

#include "app/ProgressTexts.h"
#include "cli/Output.h"

#include <QStringList>

#include <atomic>
#include <csignal>

namespace cli {

namespace {

using namespace std::chrono_literals;

constexpr auto kShowAfter = 500ms;
constexpr auto kRedrawEvery = 100ms;

// Reset by each InterruptScope's constructor, so a SIGINT from an earlier scope does not stop new
// work.
std::atomic<bool> interruptedFlag{false};

extern "C" void onInterrupt(int)
{
    interruptedFlag.store(true, std::memory_order_relaxed);
}

// The handler that came before, saved by the constructor and put back by the destructor.
struct sigaction previousAction;

} // namespace

InterruptScope::InterruptScope()
{
    interruptedFlag = false;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousAction);
}

InterruptScope::~InterruptScope()
{
    sigaction(SIGINT, &previousAction, nullptr);
}

bool InterruptScope::interrupted()
{
    return interruptedFlag.load(std::memory_order_relaxed);
}

TerminalProgress::TerminalProgress(std::ostream &err, bool terminal, const platform::CodePage &codePage)
    : err_(err), terminal_(terminal), codePage_(codePage)
{
}

TerminalProgress::~TerminalProgress()
{
    clear();
}

void TerminalProgress::clear()
{
    if (shown_)
        err_ << "\r\033[K" << std::flush;
    shown_ = false;
}

bool TerminalProgress::update(const State &state)
{
    if (terminal_) {
        const Clock::time_point now = Clock::now();
        // started_ is fixed at construction, so the half-second wait counts from the command's
        // start and not from each phase; startPhase zeroes drawn_, so a new phase redraws at once.
        if (now - started_ >= kShowAfter && now - drawn_ >= kRedrawEvery) {
            drawn_ = now;
            draw(state);
        }
    }
    // Returned whether or not anything was drawn, so Ctrl+C also stops work that runs off a
    // terminal.
    return !InterruptScope::interrupted();
}

void TerminalProgress::takingBack()
{
    startPhase(progresstexts::takingBackCaption());
}

void TerminalProgress::deleting()
{
    startPhase(progresstexts::deletingCaption());
}

void TerminalProgress::startPhase(const QString &caption)
{
    caption_ = caption;
    phaseStarted_ = Clock::now();
    drawn_ = {};
}

void TerminalProgress::draw(const State &state)
{
    // Counted from phaseStarted_, so the time left is estimated for each phase separately.
    const double elapsed = std::chrono::duration<double>(Clock::now() - phaseStarted_).count();
    QStringList parts;
    for (const QString &part : {caption_, progresstexts::countText(state), progresstexts::bytesText(state),
                                progresstexts::timeLeftText(progresstexts::doneFraction(state), elapsed)})
        if (!part.isEmpty())
            parts << part;
    // The line is wiped to its end first: the one before may be longer.
    err_ << "\r\033[K" << textOf(parts.join(QLatin1Char(' ')), codePage_) << std::flush;
    shown_ = true;
}

} // namespace cli
