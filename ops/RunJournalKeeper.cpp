#include "ops/RunJournalKeeper.h"

#include "ops/RunOwner.h"

namespace ops {

using Journal = store::RunJournal;

RunJournalKeeper::RunJournalKeeper(store::Connection &connection) : journal_(connection)
{
}

void RunJournalKeeper::planned(const std::string &directory, bool deleteOld, const std::vector<PlannedFile> &files)
{
    made_.clear();
    handled_.clear();
    std::vector<Journal::File> plan(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        plan[i].oldName = files[i].oldName;
        plan[i].newName = files[i].newName;
        plan[i].newNameWasFree = files[i].newNameWasFree;
    }
    journal_.writePlan(directory, deleteOld, plan, thisProcessOwner());
    made_.reserve(files.size());
}

void RunJournalKeeper::made(std::size_t i, Method method, const platform::FileStamp &stamp)
{
    made_.push_back({i, method == Method::Link ? Journal::Method::Link : Journal::Method::Copy, stamp});
}

void RunJournalKeeper::copiesMade()
{
    journal_.recordMade(made_, Journal::Phase::CopiesMade);
    handled_.reserve(made_.size());
}

void RunJournalKeeper::stopped()
{
    journal_.recordMade(made_, Journal::Phase::Stopped);
}

void RunJournalKeeper::oldFileHandled(std::size_t i, bool deleted)
{
    handled_.push_back({i, deleted ? Journal::OldFile::Deleted : Journal::OldFile::Kept});
}

void RunJournalKeeper::finished()
{
    journal_.recordOldFiles(handled_, Journal::Phase::Finished);
}

} // namespace ops
