#include "ops/RunJournalKeeper.h"

#include "store/Bytes.h"
#include "store/Connection.h"

#include "platform/FileIdentity.h"
#include "platform/ProcessOwner.h"

namespace ops {

using Journal = store::RunJournal;

RunJournalKeeper::RunJournalKeeper(store::Connection &connection) : connection_(connection), journal_(connection)
{
}

bool RunJournalKeeper::planned(const std::string &directory, bool deleteOld, PlannedFiles &files)
{
    made_.clear();
    handled_.clear();
    files_ = files.size();
    deleteOld_ = deleteOld;
    return journal_.writePlan(
        directory, deleteOld, files.size(), [&files] { return files.next(); }, platform::thisProcessOwner(),
        files.directoryIdentity());
}

void RunJournalKeeper::made(std::size_t i, Method method, const platform::FileStamp &stamp)
{
    // Files are made in order: once one falls beyond the chunks held, those
    // are complete and go to the journal in one commit, so that the keeper
    // holds a few thousand stamps at most (and a start after a crash finds
    // the stamps of most of what was made).
    // Should the write fail, the file is held all the same: it is made, and
    // the record of the run's stop must tell of it.
    if (!made_.empty() && Journal::chunkOf(i) >= Journal::chunkOf(made_.front().index) + kChunksHeld) {
        try {
            journal_.recordMade(made_, std::nullopt, Journal::Sync::Normal);
        } catch (...) {
            made_.push_back({i, method, stamp});
            throw;
        }
        made_.clear();
    }
    made_.push_back({i, method, stamp});
}

bool RunJournalKeeper::keptOnFileSystemOf(std::uint64_t device) const
{
    // The database engine keeps its write-ahead log (or rollback journal)
    // beside the database file: the same file system. False when it cannot
    // be looked at.
    const auto database = platform::identityOf(store::stringOf(connection_.filePath()), platform::Links::Follow);
    return database && database->device == device;
}

void RunJournalKeeper::copiesMade(bool syncFollows)
{
    // The stamps must be on the disk before an old file goes. Without
    // deletes nothing waits for them, and a sync here would wait for every
    // copy's data the run left in the cache: should a power cut lose them,
    // the journal still shows the plan, and the next start takes the run
    // back. When the run's own sync of the new names covers the journal's
    // file system, one flush serves both.
    const bool durableNow = deleteOld_ && !syncFollows;
    journal_.recordMade(made_, Journal::Phase::CopiesMade, durableNow ? Journal::Sync::Full : Journal::Sync::Normal);
    made_.clear();
    handled_.reserve(files_);
}

void RunJournalKeeper::cancelled()
{
    if (made_.empty())
        return;
    journal_.recordMade(made_, std::nullopt, Journal::Sync::Normal);
    made_.clear();
}

void RunJournalKeeper::stopped()
{
    // Lost to a power cut, the run is taken back at the next start instead.
    journal_.recordMade(made_, Journal::Phase::Stopped, Journal::Sync::Normal);
    made_.clear();
}

void RunJournalKeeper::oldFileHandled(std::size_t i, bool deleted)
{
    handled_.push_back({i, deleted ? Journal::OldFile::Deleted : Journal::OldFile::Kept});
}

void RunJournalKeeper::finished()
{
    // A run that renamed every file tells what it made only here, in the
    // rows' commit: a start that finds its end lost finds its files renamed
    // by the identities of its plan, and finishes it. Should that commit
    // fail, the run stops, and its stop must still tell of every file: the
    // stamps are kept until then.
    if (!made_.empty())
        journal_.recordMade(made_, std::nullopt, Journal::Sync::Normal);
    journal_.recordOldFiles(handled_, Journal::Phase::Finished);
}

} // namespace ops
