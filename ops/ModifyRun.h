#pragma once

#include "ops/MakeJob.h"
#include "ops/Modify.h"
#include "ops/ModifyPlan.h"
#include "ops/Progress.h"
#include "ops/RunObserver.h"
#include "ops/Way.h"
#include "ops/WayChoice.h"
#include "ops/WorkBeside.h"
#include "platform/Directory.h"
#include "platform/ListedNames.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>

namespace store {
class Connection;
namespace filetable {
class Rows;
}
} // namespace store

namespace ops {

// One modify run, phase after phase: plan and look, make the new names, put
// them on stable storage, then finish (the old files go where the way
// deletes them) and disable the rows. How each file gets its new name is
// its way's (Way), chosen once the look is done (WayChoice). A phase that
// ends the run early gives its result; the next phase runs only when it
// gives none.
class ModifyRun {
public:
    // Opens the directory and reads its listing on another thread, for the
    // look, while `makePlan` works out the plan for `rows`.
    ModifyRun(store::Connection &connection, const store::filetable::Rows &rows, const std::string &directory,
              bool deleteOld, RunObserver *observer, Progress *progress, const std::function<ModifyPlan()> &makePlan);
    ModifyRun(const ModifyRun &) = delete;
    ModifyRun &operator=(const ModifyRun &) = delete;

    ModifyResult run();

private:
    // The run walks its plan, not the list: what failed is told by the key
    // of its row, for the window to show.
    ModifyResult failedAt(std::size_t entry, std::error_code ec) const;

    void readDirectory(std::size_t expected);
    std::optional<ModifyResult> look();
    std::optional<ModifyResult> makeNewNames();
    std::optional<ModifyResult> makeInOrder(std::size_t &entry, std::size_t &file, bool &told);
    void noteMade(const Job &job, const Made &made, std::size_t file);
    ModifyResult stoppedAt(std::optional<std::size_t> entry, std::error_code error);
    ModifyResult failedWith(const std::exception &failure);
    bool writePlan(RunObserver::PlannedFiles &files);
    ModifyResult flushAndFinish();
    ModifyResult finishFiles(WorkBeside &flushing, const std::error_code &flushed);
    std::error_code finishFile(std::size_t i, std::size_t file);

    store::Connection &connection_;
    const store::filetable::Rows &rows_;
    const std::string &directory_;
    const bool deleteOld_;
    RunObserver *const observer_;
    Progress *const progress_;
    ProgressReport report_{nullptr};
    // Every name of the run is resolved against one descriptor: the
    // directory's path is walked once, not at every call for every file.
    platform::Directory dir_;
    std::error_code opening_; // the error of opening it
    // The directory's one listing, read for the look, which the rename way
    // takes the old files' identities from; let go once the way has them.
    std::optional<platform::ListedNames> listing_;
    // The read of the three above, which it alone writes until the look.
    WorkBeside reading_;
    ModifyPlan plan_;
    // Directories that received new names, to be synced before the deletes:
    // their names below the run's directory ("." for itself), opened
    // through it.
    std::set<std::string> written_;
    bool writtenHere_ = false;
    std::optional<WayChoice> choice_;
    std::unique_ptr<Way> way_;
    // Old files are going (the progress shows the phase of deletes): from
    // here on the run goes to its end, and a failure leaves it to be
    // finished.
    bool deleting_ = false;
    std::size_t made_ = 0; // files made and told

    // From how many rows a flush that only waits for the disk runs beside
    // their write: a thread woken for it costs about as much as writing a
    // thousand rows.
    static constexpr std::size_t kFlushBesideRowsFrom = 1024;
};

} // namespace ops
