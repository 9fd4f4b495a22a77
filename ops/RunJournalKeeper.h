#pragma once

#include "ops/RunObserver.h"
#include "store/RunJournal.h"

#include <vector>

namespace store {
class Connection;
}

namespace ops {

// Keeps the journal of a modify run in Namelot.mdb, as the run reports its
// moments. The plan is written before the first file changes and the stamps
// of what was made before the first delete, each on stable storage. The
// stamps are written a few chunks of files at a time (unsynced until the
// last), so that making a new name rarely costs a commit and a run over a
// million names holds no more than those chunks. What became of the old
// files is written once, with the end of the run (in the rows' commit):
// after a crash, recovery looks at every file again anyway.
class RunJournalKeeper : public RunObserver {
public:
    explicit RunJournalKeeper(store::Connection &connection);

    bool planned(const std::string &directory, bool deleteOld, PlannedFiles &files) override;
    void made(std::size_t i, Method method, const platform::FileStamp &stamp) override;
    bool keptOnFileSystemOf(std::uint64_t device) const override;
    void copiesMade(bool syncFollows) override;
    void stopped() override;
    void oldFileHandled(std::size_t i, bool deleted) override;
    void finished() override;
    // A run cancelled while it made its new names: what it made is written
    // down, its phase left as it is, so that the take-back knows every file
    // it made.
    void cancelled();

    // How many of the journal's chunks of stamps the keeper holds before it
    // writes them.
    static constexpr std::size_t kChunksHeld = 16;

private:
    store::Connection &connection_;
    store::RunJournal journal_;
    bool deleteOld_ = false;
    std::size_t files_ = 0;
    // The stamps of the chunks being made, not yet written.
    std::vector<store::RunJournal::Made> made_;
    std::vector<store::RunJournal::Handled> handled_;
};

} // namespace ops
