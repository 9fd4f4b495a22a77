#include "JournalFixture.h"

#include "platform/FileIdentity.h"

#include "platform/FaultHook.h"

#include <sqlite3.h>

using namespace opstest;
using Phase = store::RunJournal::Phase;

namespace {

// What reaches the disk when: the journal's commits, each with the sync
// level it ran under, the run's syncs and its deletes, in the order they
// happen.
class Timeline : public WaysHook {
public:
    explicit Timeline(store::Connection &connection) : db_((connection.ensureOpen(), connection.handle()))
    {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &Timeline::traced, this);
    }
    ~Timeline() override { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    std::error_code beforeDelete(const std::string &) override
    {
        events.push_back("delete");
        return {};
    }
    std::error_code beforeSync(const std::string &) override
    {
        events.push_back("sync");
        return {};
    }

    std::vector<std::string> events;

private:
    static int traced(unsigned, void *context, void *statement, void *)
    {
        auto *self = static_cast<Timeline *>(context);
        const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        if (sql.rfind("PRAGMA synchronous=", 0) == 0)
            self->level_ = sql.substr(19);
        else if (sql == "COMMIT")
            self->events.push_back("commit " + self->level_);
        return 0;
    }
    sqlite3 *db_;
    std::string level_ = "NORMAL";
    HookScope hooked_{this};
};

class RunJournalKeeperTest : public JournalFixture {};

// Whether a sync of a directory's file system covers the journal: of the
// database's own directory it does; of a file system of another device
// (/proc is one everywhere) it does not.
TEST_F(RunJournalKeeperTest, KnowsWhichFileSystemTheJournalLiesOn)
{
    const ops::RunJournalKeeper keeper(connection);
    const std::string database = db.path().toStdString();
    const auto deviceOf = [](const std::string &path) {
        return platform::identityOf(path, platform::Links::Follow).value().device;
    };
    EXPECT_TRUE(keeper.keptOnFileSystemOf(deviceOf(database.substr(0, database.rfind('/')))));
    EXPECT_FALSE(keeper.keptOnFileSystemOf(deviceOf("/proc")));
}

// Ticked: the plan is on the disk before the first file changes. Renamed,
// the files are synced once and the journal's end follows with the rows,
// with no flush of its own (a start that finds every file renamed finishes
// the run). Linked, the stamps are on the disk before the first old file
// goes: synced on their own, or, where the database lies on the file system
// of the run, by the run's one sync of the new names. Unticked, only the
// plan waits for the disk: the copies are left in the cache, and syncing the
// stamps would wait for them.
TEST_F(RunJournalKeeperTest, PlanAndStampsReachTheDiskBeforeTheFilesChange)
{
    // What reaches the disk when, over a run on two new files a1 and a2.
    const auto timelineOf = [this](const char *replacement, bool deleteOld, bool renames = true) {
        make({{"a1.txt", "one"}, {"a2.txt", "two"}});
        search("a", utf8);
        Timeline timeline(connection);
        timeline.ways.renames = renames;
        ops::RunJournalKeeper keeper(connection);
        EXPECT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, std::string("a"),
                                   std::string(replacement), deleteOld, utf8, &keeper)
                      .outcome,
                  ops::ModifyResult::Outcome::Finished);
        return timeline.events;
    };

    // The plan, the stamps and the sync in their order, the deletes, the
    // rows with the old files' outcome.
    std::vector<std::string> expected =
        ops::RunJournalKeeper(connection)
                .keptOnFileSystemOf(platform::identityOf(dir.path(), platform::Links::Follow).value().device)
            ? std::vector<std::string>{"commit FULL", "commit NORMAL", "sync"}
            : std::vector<std::string>{"commit FULL", "sync", "commit FULL"};
    expected.insert(expected.end(), {"delete", "delete", "commit NORMAL"});
    EXPECT_EQ(timelineOf("b", true, false), expected);
    EXPECT_EQ(journal().phase, Phase::Finished);

    EXPECT_EQ(timelineOf("d", true), (std::vector<std::string>{"commit FULL", "sync", "commit NORMAL"}));
    EXPECT_EQ(journal().phase, Phase::Finished);
    for (const store::RunJournal::File &file : journal().files)
        EXPECT_EQ(file.method, store::RunJournal::Method::Rename);

    EXPECT_EQ(timelineOf("c", false), (std::vector<std::string>{"commit FULL", "commit NORMAL", "commit NORMAL"}));
    const store::RunJournal::Run run = journal();
    EXPECT_EQ(run.phase, Phase::Finished);
    ASSERT_EQ(run.files.size(), 2u);
    for (const store::RunJournal::File &file : run.files) {
        EXPECT_EQ(file.method, store::RunJournal::Method::Copy);
        EXPECT_EQ(file.stamp, platform::stampOf(dir / file.newName));
        EXPECT_EQ(file.oldFile, store::RunJournal::OldFile::Pending);
    }
}

// Over many files the keeper holds a few chunks' stamps at most: they go to
// the journal once a file beyond them is made, so a start after a crash
// finds what was made before the chunks being made. The last go with the end
// of the making.
TEST_F(RunJournalKeeperTest, StampsGoToTheJournalAFewChunksAtATime)
{
    struct Names : ops::RunObserver::PlannedFiles {
        std::size_t count = 0, at = 0;
        std::size_t size() const override { return count; }
        ops::RunObserver::PlannedFile next() override
        {
            const std::string n = std::to_string(at++);
            return {"a" + n, "b" + n, true, std::nullopt};
        }
    } names;
    const std::size_t held = 1024 * ops::RunJournalKeeper::kChunksHeld; // the stamps held at most
    ASSERT_EQ(store::RunJournal::chunkOf(1023), 0u);
    ASSERT_EQ(store::RunJournal::chunkOf(1024), 1u);
    names.count = 2 * held + 5;
    const auto stampOf = [](std::size_t i) {
        platform::FileStamp s;
        s.identity = {7, 100 + i};
        s.size = std::int64_t(i);
        return s;
    };
    const auto stamped = [this] {
        std::size_t n = 0;
        for (const store::RunJournal::File &f : journal().files)
            n += f.stamp.has_value();
        return n;
    };

    ops::RunJournalKeeper keeper(connection);
    keeper.planned(dir.path(), true, names);
    for (std::size_t i = 0; i < held; ++i)
        keeper.made(i, ops::RunObserver::Method::Link, stampOf(i));
    EXPECT_EQ(stamped(), 0u);
    keeper.made(held, ops::RunObserver::Method::Copy, stampOf(held));
    EXPECT_EQ(stamped(), held);
    EXPECT_EQ(journal().phase, Phase::Planned);
    for (std::size_t i = held + 1; i < names.count; ++i)
        keeper.made(i, ops::RunObserver::Method::Copy, stampOf(i));
    EXPECT_EQ(stamped(), 2 * held);
    keeper.copiesMade(false);

    const store::RunJournal::Run run = journal();
    EXPECT_EQ(run.phase, Phase::CopiesMade);
    ASSERT_EQ(run.files.size(), names.count);
    for (std::size_t i = 0; i < names.count; ++i) {
        EXPECT_EQ(run.files[i].stamp, stampOf(i)) << i;
        EXPECT_EQ(run.files[i].method, i < held ? store::RunJournal::Method::Link : store::RunJournal::Method::Copy)
            << i;
    }
}

} // namespace
