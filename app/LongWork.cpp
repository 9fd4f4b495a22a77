#include "app/LongWork.h"

#include "app/Messages.h"
#include "app/RunTexts.h"

#include <QTimer>
#include <QWidget>

void LongWork::closeRequested()
{
    if (closeAfterWork_ || !current_)
        return;
    if (kind_ == Kind::Modify && current_->stoppable()) {
        // The run waits while the user decides: what 是 takes back is no
        // more than what was made when the question came. The stop is asked
        // for before the run is let go: woken first, a run at its last new
        // name would pass into the deletes, which cannot be stopped.
        ProgressWindow *const window = current_;
        bool yes = false;
        {
            const SharedProgress::Pause pause(window->progress());
            yes = messages().ask(runtexts::closeWhileModifyingQuestion(), Messages::Buttons::YesNo);
            if (yes && current_ == window)
                window->requestStop();
        }
        if (!yes || current_ != window)
            return; // 否, or the work ended while the question was open: nothing to stop
    } else if (kind_ == Kind::Search) {
        current_->requestStop();
    }
    closeAfterWork_ = true;
}

bool LongWork::closeAfterwards()
{
    if (!closeAfterWork_)
        return false;
    closeAfterWork_ = false;
    QTimer::singleShot(0, &window_, &QWidget::close);
    return true;
}
