#include "ops/LookAhead.h"

#include <system_error>

namespace ops {

LookAhead::LookAhead(std::size_t entries, std::function<bool(std::size_t)> asked, Look look)
    : entries_(entries), asked_(std::move(asked)), look_(std::move(look))
{
}

LookAhead::~LookAhead() = default;

std::size_t LookAhead::nextAsked(std::size_t from) const
{
    while (from < entries_ && !asked_(from))
        ++from;
    return from;
}

void LookAhead::lookAtFirst()
{
    early_.clear();
    earlyAt_ = 0;
    std::size_t i = nextAsked(next_);
    for (; i < entries_ && early_.size() < kWindow; i = nextAsked(i + 1))
        early_.push_back({i, look_(i)});
    next_ = i;
}

bool LookAhead::early(std::size_t entry, bool &yes)
{
    while (earlyAt_ < early_.size() && early_[earlyAt_].entry < entry)
        ++earlyAt_;
    if (earlyAt_ == early_.size() || early_[earlyAt_].entry != entry)
        return false;
    yes = early_[earlyAt_++].yes;
    return true;
}

// A look costs a lookup of a name and a system call, about a quarter of a
// rename: made on a worker, it is ready when it is asked for, and still made
// no more than a few milliseconds before. The worker looks a window of files
// at a time, woken once for half a window.
bool LookAhead::answer(std::size_t entry)
{
    bool yes = false;
    if (early(entry, yes))
        return yes;
    if (!worker_ && (workerTried_ || !startWorker()))
        return look_(entry);
    handOn();
    while (out_ > 0 && slots_[worker_->oldestSlot()].entry < entry)
        takeAnswer();
    if (out_ == 0 || slots_[worker_->oldestSlot()].entry != entry)
        return look_(entry);
    return takeAnswer();
}

void LookAhead::stop()
{
    worker_.reset();
    out_ = 0;
    workerTried_ = true;
}

bool LookAhead::startWorker()
{
    workerTried_ = true;
    if (entries_ - next_ < kAheadFrom)
        return false;
    slots_.assign(kWindow, Answer{});
    try {
        worker_ = std::make_unique<WorkAhead>(1, kWindow, [this](std::size_t slot) {
            slots_[slot].yes = look_(slots_[slot].entry);
        });
    } catch (const std::system_error &) {
        // No thread to be had: each file is looked at as it is asked for.
        return false;
    }
    return true;
}

void LookAhead::handOn()
{
    if (out_ > kWindow / 2)
        return;
    bool handed = false;
    while (worker_->room()) {
        next_ = nextAsked(next_);
        if (next_ == entries_)
            break;
        slots_[worker_->nextSlot()].entry = next_++;
        worker_->hand();
        ++out_;
        handed = true;
    }
    if (handed)
        worker_->wake();
}

bool LookAhead::takeAnswer()
{
    const std::size_t slot = worker_->oldestSlot();
    while (!worker_->waitOldest(std::chrono::milliseconds(100))) {
    }
    const bool yes = slots_[slot].yes;
    worker_->take();
    --out_;
    return yes;
}

} // namespace ops
