#include "store/RunJournal.h"
#include "store/WriteBatch.h"

#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/Statement.h"

#include "platform/ProcessOwner.h"

#include "HookScope.h"
#include "JournalAtOnce.h"
#include "JournalSql.h"
#include "LiveOwner.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using store::Connection;
using store::RunJournal;
using Phase = RunJournal::Phase;
using Method = RunJournal::Method;
using OldFile = RunJournal::OldFile;
using Sync = RunJournal::Sync;

namespace {

platform::FileStamp stamp(std::uint64_t inode)
{
    platform::FileStamp s;
    // Device and inode numbers use all 64 bits; the engine's integers are
    // signed.
    s.identity = {0xFEDCBA9876543210ull, inode};
    s.size = 1234567890123;
    s.modifiedSeconds = 1700000000;
    s.modifiedNanoseconds = 999999999;
    s.changedSeconds = -5;
    s.changedNanoseconds = 1;
    return s;
}

// How many files of the journaled run have their new name made.
std::size_t madeCount(const RunJournal &journal)
{
    const RunJournal::Run run = journaledRun(journal);
    return std::size_t(std::count_if(run.files.begin(), run.files.end(),
                                     [](const RunJournal::File &f) { return f.method.has_value(); }));
}

std::vector<RunJournal::File> plan()
{
    std::vector<RunJournal::File> files(3);
    files[0].oldName = "a1.txt";
    files[0].newName = "b1.txt";
    files[1].oldName = std::string("\xB1\xA8\xB8\xE6\xFF", 5); // bytes of no code page
    files[1].newName = std::string("x\x01\xFFy", 4);
    files[1].newNameWasFree = false;
    files[2].oldName = ".c";
    files[2].newName = "./sub/c.txt";
    return files;
}

std::vector<std::string> tables(const TestDatabase &db)
{
    Connection connection(db.path());
    connection.ensureOpen();
    store::Statement names(connection.handle(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    std::vector<std::string> out;
    while (names.step())
        out.push_back(names.columnBytes(0).toStdString());
    return out;
}

class RunJournalTest : public ::testing::Test {
protected:
    TestDatabase db;
    WiredStore wired{db.path()};
    Connection &connection = wired.connection;
    RunJournal journal{connection};
};

TEST_F(RunJournalTest, NewDatabaseHasAnEmptyJournalBesideTheFileList)
{
    // Spelt out, not taken from the store: databases on users' disks hold
    // their journal under this name.
    EXPECT_EQ(tables(db), (std::vector<std::string>{"Kelvara", "KelvaraJournal", "sqlite_sequence"}));
    EXPECT_EQ(journaledRun(journal).phase, Phase::None);
    EXPECT_EQ(madeCount(journal), 0u);
    EXPECT_TRUE(journaledRun(journal).files.empty());
}

// A database made before the journal existed: reading finds nothing and
// creates nothing; the first write makes the table, and the file list keeps
// its rows and its shape.
TEST_F(RunJournalTest, DatabaseWithoutTheJournalGetsItAtTheFirstWrite)
{
    db.exec(journalSql("DROP TABLE %1"));
    db.addRows({"a1.txt", "a2.txt"}, true);
    const auto rows = db.rows();
    EXPECT_EQ(journaledRun(journal).phase, Phase::None);
    EXPECT_EQ(journaledRun(journal).phase, Phase::None);
    EXPECT_EQ(tables(db), (std::vector<std::string>{"Kelvara", "sqlite_sequence"}));

    writePlan(journal, "/d", true, plan(), "owner");
    EXPECT_EQ(journaledRun(journal).phase, Phase::Planned);
    EXPECT_EQ(tables(db), (std::vector<std::string>{"Kelvara", "KelvaraJournal", "sqlite_sequence"}));
    EXPECT_EQ(db.rows(), rows);
    openOn(wired.list, store::filetable::listQuery);
    EXPECT_EQ(wired.list.columnNames(),
              (QStringList{QStringLiteral("FileIndex"), QStringLiteral("Namelot"), QStringLiteral("FileEnable")}));
}

// The journal through a run's phases, read back by a connection of its own
// each time (as the next start of the program reads it).
TEST_F(RunJournalTest, EachPhaseReadsBackAsWritten)
{
    const std::vector<RunJournal::File> files = plan();
    const auto reread = [&] {
        Connection later(db.path());
        return journaledRun(RunJournal(later));
    };

    writePlan(journal, "/dir/\xFF", true, files, "boot:42:7");
    RunJournal::Run run = reread();
    EXPECT_EQ(run.phase, Phase::Planned);
    EXPECT_EQ(run.directory, "/dir/\xFF");
    EXPECT_TRUE(run.deleteOld);
    EXPECT_EQ(run.owner, "boot:42:7");
    ASSERT_EQ(run.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.files[i].oldName, files[i].oldName);
        EXPECT_EQ(run.files[i].newName, files[i].newName);
        EXPECT_EQ(run.files[i].newNameWasFree, files[i].newNameWasFree);
        EXPECT_FALSE(run.files[i].method);
        EXPECT_FALSE(run.files[i].stamp);
        EXPECT_EQ(run.files[i].oldFile, OldFile::Pending);
    }

    journal.recordMade({{0, Method::Link, stamp(1)}, {2, Method::Copy, stamp(~0ull)}}, Phase::CopiesMade, Sync::Full);
    run = reread();
    EXPECT_EQ(run.phase, Phase::CopiesMade);
    EXPECT_EQ(madeCount(journal), 2u);
    EXPECT_EQ(run.files[0].method, Method::Link);
    EXPECT_EQ(run.files[0].stamp, stamp(1));
    EXPECT_FALSE(run.files[1].stamp);
    EXPECT_EQ(run.files[2].method, Method::Copy);
    EXPECT_EQ(run.files[2].stamp, stamp(~0ull));

    journal.recordOldFiles({{0, OldFile::Deleted}, {2, OldFile::Kept}}, Phase::Finished);
    run = reread();
    EXPECT_EQ(run.phase, Phase::Finished);
    EXPECT_EQ(run.files[0].oldFile, OldFile::Deleted);
    EXPECT_EQ(run.files[1].oldFile, OldFile::Pending);
    EXPECT_EQ(run.files[2].oldFile, OldFile::Kept);
    EXPECT_EQ(run.files[2].stamp, stamp(~0ull));

    journal.setPhase(Phase::Undoing, Sync::Full, std::string("boot:43:8"));
    run = reread();
    EXPECT_EQ(run.phase, Phase::Undoing);
    EXPECT_EQ(run.owner, "boot:43:8");
    journal.setPhase(Phase::Undone, Sync::Normal);
    EXPECT_EQ(reread().phase, Phase::Undone);
    EXPECT_EQ(reread().owner, "boot:43:8");

    // The next run's plan replaces all of it.
    writePlan(journal, "/other", false, {files[2]}, "");
    run = reread();
    EXPECT_EQ(run.phase, Phase::Planned);
    EXPECT_EQ(run.directory, "/other");
    EXPECT_FALSE(run.deleteOld);
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.files[0].newName, "./sub/c.txt");
    EXPECT_FALSE(run.files[0].stamp);
    EXPECT_EQ(madeCount(journal), 0u);
}

// A run of thousands of files reads back whole, whatever part of it was
// made or deleted.
TEST_F(RunJournalTest, ManyFilesReadBackWhole)
{
    std::vector<RunJournal::File> files(2500);
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].oldName = "old " + std::to_string(i);
        files[i].newName = std::string(i % 7, '\xFF') + "new " + std::to_string(i);
        files[i].newNameWasFree = i % 3 != 0;
    }
    writePlan(journal, "/d", true, files, "");
    const std::vector<std::size_t> made = {0, 1023, 1024, 2499};
    std::vector<RunJournal::Made> stamps;
    for (const std::size_t i : made)
        stamps.push_back({i, i % 2 ? Method::Link : Method::Copy, stamp(i)});
    journal.recordMade(stamps, Phase::CopiesMade, Sync::Full);
    journal.recordOldFiles({{5, OldFile::Kept}, {2048, OldFile::Deleted}}, std::nullopt);

    const RunJournal::Run run = journaledRun(RunJournal(connection));
    ASSERT_EQ(run.files.size(), files.size());
    EXPECT_EQ(madeCount(journal), made.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.files[i].oldName, files[i].oldName);
        EXPECT_EQ(run.files[i].newName, files[i].newName);
        EXPECT_EQ(run.files[i].newNameWasFree, files[i].newNameWasFree);
        const bool wasMade = std::find(made.begin(), made.end(), i) != made.end();
        EXPECT_EQ(run.files[i].stamp, wasMade ? std::optional(stamp(i)) : std::nullopt);
        if (wasMade) {
            EXPECT_EQ(run.files[i].method, i % 2 ? Method::Link : Method::Copy);
        }
        EXPECT_EQ(run.files[i].oldFile, i == 5 ? OldFile::Kept : i == 2048 ? OldFile::Deleted : OldFile::Pending);
    }
}

// A plan can carry each old file's identity, where the run may rename it;
// a renamed file reads back as such. Chunks whose files carry none hold no
// row of identities, as in the journals of builds that renamed nothing.
TEST_F(RunJournalTest, IdentitiesAndRenamesReadBackAsWritten)
{
    std::vector<RunJournal::File> files(2100);
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].oldName = "old " + std::to_string(i);
        files[i].newName = "new " + std::to_string(i);
        if (i < 1024 ? i % 2 == 0 : i >= 2048)
            files[i].identity = platform::FileIdentity{0xFEDCBA9876543210ull, 1000 + i};
    }
    ASSERT_TRUE(writePlan(journal, "/d", true, files, platform::thisProcessOwner()));
    store::Statement rows(connection.handle(),
                          journalSql("SELECT Entry FROM %1 WHERE Entry BETWEEN 21474836480 AND 21474836489").c_str());
    std::vector<std::int64_t> chunks;
    while (rows.step())
        chunks.push_back(rows.columnInt64(0) - 21474836480);
    EXPECT_EQ(chunks, (std::vector<std::int64_t>{0, 2})); // chunk 1 has none
    journal.recordMade({{0, Method::Rename, stamp(1000)}}, std::nullopt, Sync::Normal);

    RunJournal::Run run = journaledRun(journal);
    ASSERT_EQ(run.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.files[i].identity, files[i].identity);
    }
    EXPECT_EQ(run.files[0].method, Method::Rename);
    EXPECT_EQ(run.files[0].stamp, stamp(1000));

    // Only what this program writes is read: an inode number 0 with a
    // device, a method no build wrote.
    const std::vector<std::pair<const char *, const char *>> damages = {
        {"identity without inode", "UPDATE %1 SET Data = x'0100000000000000' || zeroblob(8) || substr(Data, 17)"
                                   " WHERE Entry = 21474836480"},
        {"unknown method", "UPDATE %1 SET Data = x'04' || substr(Data, 2) WHERE Entry = 8589934592"},
    };
    for (const auto &[what, sql] : damages) {
        SCOPED_TRACE(what);
        // A plan of this process that is left unfinished is never replaced
        // by another: each case starts from an empty journal.
        journal.discard();
        ASSERT_TRUE(writePlan(journal, "/d", true, files, platform::thisProcessOwner()));
        journal.recordMade({{0, Method::Rename, stamp(1000)}}, std::nullopt, Sync::Normal);
        ASSERT_EQ(journaledRun(journal).phase, Phase::Planned);
        db.exec(journalSql(sql));
        EXPECT_EQ(journaledRun(journal).phase, Phase::None);
    }
}

// A renamed file's record holds its identity alone: a third of the bytes a
// made file's full stamp takes, read back as the same stamp. Journals of the
// version before, whose records all hold the full stamp, read as written; a
// version no build wrote reads as nothing.
TEST_F(RunJournalTest, RenamedFilesRecordTheirIdentityAloneAndTheVersionBeforeStillReads)
{
    platform::FileStamp renamed;
    renamed.identity = {0xFEDCBA9876543210ull, 77};
    ASSERT_TRUE(writePlan(journal, "/d", true, plan(), platform::thisProcessOwner()));
    journal.recordMade({{0, Method::Rename, renamed}, {2, Method::Link, stamp(3)}}, std::nullopt, Sync::Normal);
    const auto madeBytes = [&] {
        store::Statement row(connection.handle(),
                             journalSql("SELECT length(Data) FROM %1 WHERE Entry = 8589934592").c_str());
        return row.step() ? row.columnInt64(0) : -1;
    };
    EXPECT_EQ(madeBytes(), 17 + 57 + 57);
    const auto madeAsWritten = [&] {
        const RunJournal::Run run = journaledRun(journal);
        return run.phase == Phase::Planned && run.files.size() == 3 && run.files[0].method == Method::Rename
               && run.files[0].stamp == renamed && !run.files[1].method && run.files[2].method == Method::Link
               && run.files[2].stamp == stamp(3);
    };
    EXPECT_TRUE(madeAsWritten());

    // The record of version 1 for the same files: the rename's full stamp,
    // its method unmarked.
    {
        store::Statement read(connection.handle(), journalSql("SELECT Data FROM %1 WHERE Entry = 8589934592").c_str());
        ASSERT_TRUE(read.step());
        const QByteArray made = read.columnBytes(0);
        ASSERT_EQ(made[0], char(0x83));
        const QByteArray older = char(0x03) + made.mid(1, 16) + QByteArray(40, '\0') + made.mid(17);
        store::Statement write(connection.handle(),
                               journalSql("UPDATE %1 SET Data = ?1 WHERE Entry = 8589934592").c_str());
        write.bindBlob(1, older);
        write.run();
    }
    db.exec(journalSql("UPDATE %1 SET Data = x'01000000' WHERE Entry = 0"));
    EXPECT_EQ(madeBytes(), 57 * 3);
    EXPECT_TRUE(madeAsWritten());
    EXPECT_EQ(journal.undoableHead(), std::nullopt); // planned, not undoable: read without error

    for (const char *version :
         {"x'00000000'", "x'04000000'", "x'0100'", "x'02000000' || zeroblob(16)", "x'03000000' || zeroblob(16)"}) {
        SCOPED_TRACE(version);
        db.exec(journalSql(std::string("UPDATE %1 SET Data = ") + version + " WHERE Entry = 0"));
        EXPECT_EQ(journaledRun(journal).phase, Phase::None);
    }
}

// What the program never wrote is not acted on: an unknown phase, files
// missing or cut short, more files than the run has.
TEST_F(RunJournalTest, JournalNotWrittenByARunReadsAsNothing)
{
    const std::vector<std::pair<const char *, const char *>> damages = {
        {"unknown phase", "UPDATE %1 SET Phase = 99 WHERE Entry = 0"},
        {"more files than written", "UPDATE %1 SET Files = 4 WHERE Entry = 0"},
        {"names missing", "DELETE FROM %1 WHERE Entry = 4294967296"},
        {"names cut short", "UPDATE %1 SET Data = substr(Data, 1, length(Data) - 1) WHERE Entry = 4294967296"},
        {"stamps of files that are not there",
         "INSERT INTO %1(Entry, Files, Data) VALUES(8589934593, 3, zeroblob(171))"},
    };
    for (const auto &[what, sql] : damages) {
        SCOPED_TRACE(what);
        journal.discard();
        ASSERT_TRUE(writePlan(journal, "/d", true, plan(), platform::thisProcessOwner()));
        ASSERT_EQ(journaledRun(journal).files.size(), 3u);
        db.exec(journalSql(sql));
        const RunJournal::Run run = journaledRun(journal);
        EXPECT_EQ(run.phase, Phase::None);
        EXPECT_TRUE(run.files.empty());
    }
}

// The writes a caller acts on are committed with a full sync, one
// transaction each, and the connection's usual level comes back afterwards.
TEST_F(RunJournalTest, DurableWritesCommitWithAFullSync)
{
    connection.ensureOpen();
    std::vector<std::string> trace;
    sqlite3_trace_v2(
        connection.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *statement, void *) {
            static_cast<std::vector<std::string> *>(context)->push_back(
                sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
            return 0;
        },
        &trace);
    const auto levelAtCommits = [&] {
        std::vector<std::string> levels;
        std::string level = "NORMAL";
        for (const std::string &sql : trace) {
            if (sql.rfind("PRAGMA synchronous=", 0) == 0)
                level = sql.substr(19);
            if (sql == "COMMIT")
                levels.push_back(level);
        }
        return levels;
    };

    writePlan(journal, "/d", true, plan(), "");
    journal.recordMade({{0, Method::Copy, stamp(3)}}, Phase::CopiesMade, Sync::Full);
    journal.setPhase(Phase::Undoing, Sync::Full);
    EXPECT_EQ(levelAtCommits(), (std::vector<std::string>{"FULL", "FULL", "FULL"}));
    trace.clear();
    journal.recordOldFiles({{0, OldFile::Deleted}}, Phase::Finished);
    journal.recordMade({{0, Method::Copy, stamp(3)}}, Phase::Stopped, Sync::Normal);
    journal.setPhase(Phase::Undone, Sync::Normal);
    EXPECT_EQ(levelAtCommits(), (std::vector<std::string>{"NORMAL", "NORMAL", "NORMAL"}));
    sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr);

    store::Statement level(connection.handle(), "PRAGMA synchronous");
    ASSERT_TRUE(level.step());
    EXPECT_EQ(level.columnInt64(0), 1); // NORMAL
}

// Inside the run's write batch, whose transaction is open, a durable write
// cannot be committed and is refused before it writes anything; the others
// join the batch and commit with its rows.
TEST_F(RunJournalTest, InsideAnOpenTransactionOnlyTheProgressIsWritten)
{
    db.addRows({"a1.txt"}, true);
    writePlan(journal, "/d", true, plan(), "");
    journal.recordMade({{0, Method::Link, stamp(1)}}, Phase::CopiesMade, Sync::Full);
    {
        store::WriteBatch batch(&connection);
        store::filetable::RowDisabler(connection).disable(1);
        EXPECT_THROW(journal.setPhase(Phase::Undoing, Sync::Full), store::DataError);
        EXPECT_THROW(journal.recordMade({{1, Method::Copy, stamp(2)}}, Phase::Stopped, Sync::Full), store::DataError);
        EXPECT_THROW(writePlan(journal, "/e", false, {}, ""), store::DataError);
        journal.recordOldFiles({{0, OldFile::Deleted}}, Phase::Finished);
        Connection other(db.path());
        EXPECT_EQ(journaledRun(RunJournal(other)).phase, Phase::CopiesMade);
        batch.commit();
    }
    const RunJournal::Run run = journaledRun(RunJournal(connection));
    EXPECT_EQ(run.phase, Phase::Finished);
    EXPECT_EQ(run.directory, "/d");
    EXPECT_EQ(run.files[0].oldFile, OldFile::Deleted);
    EXPECT_FALSE(run.files[1].stamp);
    EXPECT_EQ(db.rows(), (std::vector<std::pair<std::string, bool>>{{"a1.txt", false}}));
}

} // namespace

namespace {

// What a container or a chroot does not tell: its machine id (and, where
// /proc is not mounted, its boot id).
struct HiddenIds : platform::FaultHook {
    bool machine = true;
    bool boot = true;
    bool machineIdReadable() override { return machine; }
    bool bootIdReadable() override { return boot; }
};

class OwnerClaimTest : public RunJournalTest, public ::testing::WithParamInterface<bool> {
protected:
    bool machineIdHidden() const { return GetParam(); }

    RunJournal::ClaimOutcome claimOf(const std::string &owner, RunJournal::Unproven unproven)
    {
        db.exec(journalSql("DELETE FROM %1"));
        EXPECT_TRUE(writePlan(journal, "/d", true, plan(), owner));
        return journal.claim(RunJournal::Purpose::Recover, platform::thisProcessOwner(), unproven).outcome;
    }
};

// Which owners a recovery may take a run from: one proven ended, and, once
// the user has said that no other copy runs, one that cannot be proven
// either way; never one proven alive. The same on a machine without a
// machine id, where only an earlier boot can no longer be proven.
TEST_P(OwnerClaimTest, ARunIsTakenFromAnOwnerProvenEndedOrVouchedFor)
{
    HiddenIds ids;
    ids.machine = !machineIdHidden();
    HookScope hook(&ids);

    LiveOwner live, dead;
    ASSERT_FALSE(live.owner().empty());
    ASSERT_FALSE(dead.owner().empty());
    dead.kill();
    const platform::OwnerFields mine = platform::thisProcessOwnerFields();
    const auto otherThan = [&mine](auto change) {
        platform::OwnerFields fields = mine;
        fields.token = "another process";
        change(fields);
        return fields.text();
    };
    // The form the versions before the token wrote, of a process that ended.
    platform::OwnerFields earlier = *platform::OwnerFields::of(dead.owner());
    const std::string earlierVersion = "owner2:" + earlier.machine + ':' + earlier.boot + ':' + earlier.space + ':'
                                       + earlier.pid + ':' + earlier.started;

    using C = RunJournal::ClaimOutcome;
    // Hidden, or missing from this machine.
    const C bootProven = mine.machine.empty() ? C::OwnerUnknown : C::Claimed;
    struct Case {
        const char *what;
        std::string owner;
        C left, takenOver;
    };
    const Case cases[] = {
        {"none recorded (an earlier version)", "", C::OwnerUnknown, C::Claimed},
        {"this process", platform::thisProcessOwner(), C::Claimed, C::Claimed},
        {"another live process", live.owner(), C::OwnerAlive, C::OwnerAlive},
        {"a process that ended", dead.owner(), C::Claimed, C::Claimed},
        {"a process that ended, as an earlier version wrote it", earlierVersion, C::Claimed, C::Claimed},
        {"an earlier boot of this machine",
         otherThan([](platform::OwnerFields &f) { f.boot = "00000000-0000-0000-0000-000000000000"; }), bootProven,
         C::Claimed},
        {"another machine", otherThan([](platform::OwnerFields &f) {
             f.machine = std::string(32, '1');
             f.boot = "11111111-1111-1111-1111-111111111111";
         }),
         C::OwnerUnknown, C::Claimed},
        {"another process-number space", otherThan([](platform::OwnerFields &f) { f.space = "1"; }), C::OwnerUnknown,
         C::Claimed},
        {"not a form this program writes", "boot:42:7", C::OwnerUnknown, C::Claimed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(claimOf(c.owner, RunJournal::Unproven::Leave), c.left);
        EXPECT_EQ(journal.unfinishedOfUnprovenOwner(), c.left == C::OwnerUnknown);
        EXPECT_EQ(claimOf(c.owner, RunJournal::Unproven::TakeOver), c.takenOver);
        // A run claimed is this process's: its owner is then known.
        if (c.takenOver == C::Claimed) {
            EXPECT_EQ(platform::ownerState(journaledRun(journal).owner), platform::OwnerState::ThisProcess);
        }
    }

    // Without a boot id either, a process still knows its own runs, and
    // proves nothing of another's.
    ids.boot = false;
    EXPECT_EQ(claimOf(platform::thisProcessOwner(), RunJournal::Unproven::Leave), C::Claimed);
    EXPECT_EQ(claimOf(live.owner(), RunJournal::Unproven::Leave), C::OwnerUnknown);
}

INSTANTIATE_TEST_SUITE_P(MachineId, OwnerClaimTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Hidden") : std::string("Readable");
                         });

// A child made by fork draws a token of its own: it never passes for its
// parent, nor its parent for it.
TEST(ProcessOwnerTest, AForkedChildIsAnotherOwner)
{
    const std::string parent = platform::thisProcessOwner();
    LiveOwner child;
    ASSERT_FALSE(child.owner().empty());
    EXPECT_NE(platform::OwnerFields::of(child.owner())->token, platform::OwnerFields::of(parent)->token);
    EXPECT_EQ(platform::ownerState(child.owner()), platform::OwnerState::Alive);
    EXPECT_EQ(platform::ownerState(parent), platform::OwnerState::ThisProcess);
}

} // namespace
