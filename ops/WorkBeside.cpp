#include "ops/WorkBeside.h"

#include <system_error>
#include <utility>

namespace ops {

WorkBeside::WorkBeside(std::function<void()> work, Where where) : work_(std::move(work))
{
    if (where == Where::Beside) {
        try {
            thread_.emplace([this] { runCaught(); });
            return;
        } catch (const std::system_error &) {
            // No thread to be had: the work is done here.
        }
    }
    runCaught();
}

WorkBeside::~WorkBeside()
{
    if (thread_)
        thread_->join();
}

void WorkBeside::runCaught()
{
    // Nothing but its end may leave the work: a thread that throws ends the
    // program.
    try {
        work_();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void WorkBeside::wait()
{
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

} // namespace ops
