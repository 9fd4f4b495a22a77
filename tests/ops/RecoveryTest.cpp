#include "CanUndo.h"
#include "JournalAtOnce.h"
#include "JournalFixture.h"
#include "JournalSql.h"
#include "LiveOwner.h"

#include "ops/Progress.h"
#include "ops/Recovery.h"
#include "platform/ProcessOwner.h"
#include "ops/Undo.h"
#include "platform/CopyFile.h"
#include "platform/FaultHook.h"

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace opstest;
using Outcome = ops::RecoveryResult::Outcome;
using Moment = KillAt::Moment;
using Phase = store::RunJournal::Phase;

namespace {

// Stands for a kill in the middle of an undo: the `at`-th file it touches
// (counted from 0) ends it.
struct KillUndoAt : platform::FaultHook {
    explicit KillUndoAt(int at) : left(at) {}
    bool renameNoReplace() override
    {
        step();
        return true;
    }
    std::error_code beforeDelete(const std::string &) override
    {
        step();
        return {};
    }
    void step()
    {
        if (left-- == 0)
            throw store::DataError(QStringLiteral("killed"));
    }
    int left;
};

class RecoveryTest : public JournalFixture {
protected:
    const Files before = {{"a1.txt", "one"}, {"a2.txt", "two"}, {"a3.txt", "three"}, {"other.txt", "x"}};
    const Files renamed = {{"b1.txt", "one"}, {"b2.txt", "two"}, {"b3.txt", "three"}, {"other.txt", "x"}};
    const Files copied = {{"a1.txt", "one"}, {"a2.txt", "two"},   {"a3.txt", "three"}, {"b1.txt", "one"},
                          {"b2.txt", "two"}, {"b3.txt", "three"}, {"other.txt", "x"}};

    void SetUp() override { make(before); }

    void clear()
    {
        for (const std::string &name : dir.names())
            std::filesystem::remove_all(dir / name);
    }

    ops::RecoveryResult recoverAfterRestart()
    {
        const std::unique_ptr<WiredStore> later = restart();
        return ops::recoverInterruptedRun(later->connection);
    }
};

// Killed before every new name was made, the run is taken back at the next
// start: its old files were never touched, and the new names it made go.
TEST_F(RecoveryTest, RunKilledInItsCopyPhaseIsTakenBack)
{
    for (const bool links : {true, false})
        for (const bool deleteOld : {true, false})
            for (std::size_t at = 0; at < 3; ++at) {
                SCOPED_TRACE(std::string(links ? "links " : "copies ") + (deleteOld ? "ticked " : "unticked ")
                             + std::to_string(at));
                clear();
                make(before);
                // The link way; the rename way's kills are RenameWayTest's.
                WaysHook linkWay(kLinkWay);
                WaysHook noLinks(kCopyWay);
                {
                    HookScope hook(links ? &linkWay : &noLinks);
                    run("a", "b", deleteOld, Moment::Made, at);
                }
                ASSERT_EQ(files().size(), before.size() + at + 1);
                EXPECT_EQ(journal().phase, Phase::Planned);

                const std::unique_ptr<WiredStore> later = restart();
                EXPECT_EQ(ops::recoverInterruptedRun(later->connection).outcome, Outcome::RunUndone);
                EXPECT_EQ(files(), before);
                EXPECT_EQ(journaledRun(store::RunJournal(later->connection)).phase, Phase::Undone);
                EXPECT_FALSE(canUndo(later->connection));
                EXPECT_EQ(ops::recoverInterruptedRun(later->connection).outcome, Outcome::Nothing);
                EXPECT_EQ(files(), before);
            }
}

// What the copy phase cannot have made stays: a new name that held an
// identical copy of an earlier, stopped run before this one began, and one
// whose content is no longer the old file's. The leftover of a copy killed
// at its temporary name goes.
TEST_F(RecoveryTest, CopyPhaseRecoveryRemovesOnlyWhatTheRunMade)
{
    search("a", utf8);
    const std::vector<std::string> order = listedNames();
    ASSERT_EQ(order.size(), 3u);
    const auto newName = [](std::string name) { return name.replace(0, 1, "b"); };
    // An earlier run stopped before the last file; its copies stay in place.
    struct FailLast : platform::FaultHook {
        std::string last;
        std::error_code beforeCopy(const std::string &from, const std::string &) override
        {
            return platform::baseName(from) == last ? std::make_error_code(std::errc::io_error) : std::error_code();
        }
    } failLast;
    failLast.last = order.back();
    {
        HookScope hook(&failLast);
        ASSERT_EQ(run("a", "b", false).outcome, ops::ModifyResult::Outcome::CopyFailed);
    }
    const Files stoppedRun = files();
    ASSERT_EQ(stoppedRun.size(), before.size() + 2);

    // This run replaces those copies with identical ones, makes the last
    // file's, and is killed.
    run("a", "b", false, Moment::Made, 2);
    ASSERT_TRUE(exists(dir / newName(order.back())));
    const std::string temporary = platform::copyTemporaryName(newName(order.back()));
    writeFile(dir / temporary, files().at(order.back()).substr(0, 2));
    EXPECT_EQ(recoverAfterRestart().outcome, Outcome::RunUndone);
    EXPECT_EQ(files(), stoppedRun);

    // A temporary name that holds what is not a beginning of the old file
    // was not written by a copy of it: it stays.
    run("a", "b", false, Moment::Made, 2);
    writeFile(dir / temporary, "not the old file");
    EXPECT_EQ(recoverAfterRestart().outcome, Outcome::RunUndone);
    Files withTemporary = stoppedRun;
    withTemporary[temporary] = "not the old file";
    EXPECT_EQ(files(), withTemporary);
    ASSERT_EQ(unlink((dir / temporary).c_str()), 0);

    // Again, with the new file changed before the next start.
    run("a", "b", false, Moment::Made, 2);
    writeFile(dir / newName(order.back()), "edited");
    EXPECT_EQ(recoverAfterRestart().outcome, Outcome::RunUndone);
    Files expected = stoppedRun;
    expected[newName(order.back())] = "edited";
    EXPECT_EQ(files(), expected);
}

// Killed after every new name was made and synced, the run is finished at
// the next start: the old files it had not deleted yet go, and the run can
// then be undone like any other.
TEST_F(RecoveryTest, RunKilledInItsDeletesIsFinished)
{
    for (const bool links : {true, false})
        for (std::size_t at = 0; at < 3; ++at) {
            SCOPED_TRACE(std::string(links ? "links " : "copies ") + std::to_string(at));
            clear();
            make(before);
            WaysHook linkWay(kLinkWay);
            WaysHook noLinks(kCopyWay);
            {
                HookScope hook(links ? &linkWay : &noLinks);
                run("a", "b", true, Moment::OldFileHandled, at);
            }
            ASSERT_EQ(files().size(), renamed.size() + 2 - at);
            EXPECT_EQ(journal().phase, Phase::CopiesMade);

            const std::unique_ptr<WiredStore> later = restart();
            EXPECT_EQ(ops::recoverInterruptedRun(later->connection).outcome, Outcome::RunFinished);
            EXPECT_EQ(files(), renamed);
            EXPECT_EQ(journaledRun(store::RunJournal(later->connection)).phase, Phase::DeletesDone);
            EXPECT_EQ(ops::recoverInterruptedRun(later->connection).outcome, Outcome::Nothing);
            ASSERT_TRUE(canUndo(later->connection));
            EXPECT_EQ(ops::undoLastRun(later->scratch).kept, 0u);
            EXPECT_EQ(files(), before);
        }

    // Unticked, nothing is left to delete once the copies exist.
    run("a", "b", false, Moment::Finished);
    EXPECT_EQ(journal().phase, Phase::CopiesMade);
    EXPECT_EQ(recoverAfterRestart().outcome, Outcome::RunFinished);
    EXPECT_EQ(files(), copied);
}

// The remaining deletes check each old file as the run does: one written to
// since it was copied stays.
TEST_F(RecoveryTest, OldFileChangedSinceItWasCopiedStays)
{
    WaysHook noLinks(kCopyWay);
    {
        HookScope hook(&noLinks);
        run("a", "b", true, Moment::OldFileHandled, 0);
    }
    const store::RunJournal::Run interrupted = journal();
    ASSERT_EQ(interrupted.files.size(), 3u);
    const std::string changed = interrupted.files[2].oldName;
    writeFile(dir / changed, "changed");
    EXPECT_EQ(recoverAfterRestart().outcome, Outcome::RunFinished);
    Files expected = renamed;
    expected[changed] = "changed";
    EXPECT_EQ(files(), expected);
}

// After a power cut the journal's record of a link may be on the disk while
// the link is not: the old name is then all that holds the file, and stays.
TEST_F(RecoveryTest, LinkTheDiskLostKeepsItsOldFile)
{
    std::vector<store::RunJournal::File> plan(1);
    plan[0].oldName = "a1.txt";
    plan[0].newName = "b1.txt";
    store::RunJournal journaled(connection);
    writePlan(journaled, dir.path(), true, plan, platform::thisProcessOwner());
    const std::optional<platform::FileStamp> stamp = platform::stampOf(dir / "a1.txt");
    ASSERT_TRUE(stamp);
    journaled.recordMade({{0, store::RunJournal::Method::Link, *stamp}}, Phase::CopiesMade,
                         store::RunJournal::Sync::Normal);
    ASSERT_FALSE(exists(dir / "b1.txt"));

    recoverAfterRestart();
    EXPECT_EQ(files(), before);
}

// An undo killed half-way is finished at the next start.
TEST_F(RecoveryTest, UndoKilledHalfWayIsFinished)
{
    for (const bool deleteOld : {true, false})
        for (int at = 0; at < 3; ++at) {
            SCOPED_TRACE(std::string(deleteOld ? "ticked " : "unticked ") + std::to_string(at));
            clear();
            make(before);
            ASSERT_EQ(run("a", "b", deleteOld).outcome, ops::ModifyResult::Outcome::Finished);
            {
                KillUndoAt kill(at);
                HookScope hook(&kill);
                EXPECT_THROW(ops::undoLastRun(scratch), store::DataError);
            }
            EXPECT_EQ(journal().phase, Phase::Undoing);
            EXPECT_NE(files(), before);

            const ops::RecoveryResult recovered = recoverAfterRestart();
            EXPECT_EQ(recovered.outcome, Outcome::UndoFinished);
            EXPECT_EQ(recovered.kept, 0u);
            EXPECT_EQ(files(), before);
            EXPECT_EQ(journal().phase, Phase::Undone);
        }
}

// A run that another copy of the program is still making is not taken for
// one that was killed.
TEST_F(RecoveryTest, RunOfAnotherLiveProgramIsLeftAlone)
{
    LiveOwner child;
    const std::string owner = child.owner();
    ASSERT_FALSE(owner.empty());
    EXPECT_EQ(platform::ownerState(owner), platform::OwnerState::Alive);
    EXPECT_EQ(platform::ownerState(platform::thisProcessOwner()), platform::OwnerState::ThisProcess);

    writeFile(dir / "b1.txt", "one");
    std::vector<store::RunJournal::File> plan(1);
    plan[0].oldName = "a1.txt";
    plan[0].newName = "b1.txt";
    writePlan(store::RunJournal(connection), dir.path(), true, plan, owner);
    EXPECT_EQ(ops::recoverInterruptedRun(connection).outcome, Outcome::Nothing);
    EXPECT_TRUE(exists(dir / "b1.txt"));

    // Even vouched for by the user, a live owner's run is not touched.
    EXPECT_EQ(ops::recoverInterruptedRun(connection, nullptr, store::RunJournal::Unproven::TakeOver).outcome,
              Outcome::Nothing);
    EXPECT_TRUE(exists(dir / "b1.txt"));

    child.kill();
    EXPECT_EQ(platform::ownerState(owner), platform::OwnerState::Dead);
    EXPECT_EQ(ops::recoverInterruptedRun(connection).outcome, Outcome::RunUndone);
    EXPECT_EQ(files(), before);
}

// Runs that ended, and databases without a run, have nothing to recover.
TEST_F(RecoveryTest, NothingToRecoverLeavesEverythingAlone)
{
    EXPECT_EQ(ops::recoverInterruptedRun(connection).outcome, Outcome::Nothing);
    ASSERT_EQ(run("a", "b", false).outcome, ops::ModifyResult::Outcome::Finished);
    const Files after = files();
    EXPECT_EQ(recoverAfterRestart().outcome, Outcome::Nothing);
    EXPECT_EQ(journal().phase, Phase::Finished);
    EXPECT_EQ(files(), after);

    for (const char *garbage : {"", "x", "a:b", "boot:1:2", "::"})
        EXPECT_EQ(platform::ownerState(garbage), platform::OwnerState::Unknown) << garbage;

    TempDir elsewhere;
    const QString nowhere = databaseIn(elsewhere.path());
    store::Connection missing(nowhere);
    EXPECT_EQ(ops::recoverInterruptedRun(missing).outcome, Outcome::Nothing);
    EXPECT_FALSE(exists(nowhere.toStdString()));
}

} // namespace

namespace {

using Journal = store::RunJournal;

void replaceByLinkTo(const std::string &oldPath, const std::string &newName)
{
    ASSERT_EQ(unlink(oldPath.c_str()), 0);
    ASSERT_EQ(symlink(newName.c_str(), oldPath.c_str()), 0);
}

// A run killed in its copy phase, whose user then put at each old name a
// symbolic link to the copy: the copies are all that holds the content, and
// the start keeps them.
TEST_F(RecoveryTest, CopiesWhoseOldNamesBecameLinksStay)
{
    for (const bool links : {false, true}) {
        SCOPED_TRACE(links ? "ticked" : "unticked, links refused");
        clear();
        make(before);
        WaysHook linkWay(kLinkWay);
        WaysHook noLinks(kCopyWay);
        {
            HookScope hook(links ? &linkWay : &noLinks);
            run("a", "b", links, Moment::Made, 2);
        }
        ASSERT_EQ(journal().phase, Phase::Planned);
        replaceByLinkTo(dir / "a1.txt", "b1.txt");
        replaceByLinkTo(dir / "a2.txt", "b2.txt");

        EXPECT_EQ(recoverAfterRestart().outcome, Outcome::RunUndone);
        EXPECT_EQ(readFile(dir / "a1.txt"), "one");
        EXPECT_EQ(readFile(dir / "a2.txt"), "two");
        EXPECT_EQ(readFile(dir / "b1.txt"), "one");
        EXPECT_EQ(readFile(dir / "b2.txt"), "two");
        EXPECT_EQ(readFile(dir / "a3.txt"), "three");
        EXPECT_FALSE(exists(dir / "b3.txt"));
    }
}

// Stopped by the user, the run is taken back at once; an old name that
// became a link to its copy meanwhile keeps that copy.
TEST_F(RecoveryTest, CancelKeepsACopyWhoseOldNameBecameALink)
{
    search("a", utf8);
    struct CancelAtThird : ops::Progress {
        std::string directory;
        bool update(const State &state) override
        {
            if (state.filesDone < 2 || state.bytesTotal)
                return true;
            replaceByLinkTo(directory + "/a1.txt", "b1.txt");
            return false;
        }
    } cancel;
    cancel.directory = dir.path();
    ops::RunJournalKeeper keeper(connection);
    WaysHook noLinks(kCopyWay);
    HookScope hook(&noLinks);
    ASSERT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8, &keeper,
                               &cancel)
                  .outcome,
              ops::ModifyResult::Outcome::Cancelled);
    EXPECT_EQ(ops::recoverInterruptedRun(connection).outcome, Outcome::RunUndone);
    EXPECT_EQ(readFile(dir / "b1.txt"), "one");
    EXPECT_EQ(readFile(dir / "a1.txt"), "one");
    EXPECT_EQ(files().count("b2.txt"), 0u);
    EXPECT_EQ(readFile(dir / "a2.txt"), "two");
}

// A journal that is not what the program writes is never acted on, however
// it came to be: the start says so once, drops it, and leaves every file;
// undo has nothing to take back.
TEST_F(RecoveryTest, DamagedJournalIsReportedOnceAndNothingIsTouched)
{
    struct Damage {
        const char *what;
        std::string directory;
        std::vector<std::pair<std::string, std::string>> names; // old -> new
        const char *sql;
    };
    const std::string here = dir.path();
    const std::vector<Damage> damages = {
        {"an old name with a slash", here, {{"../a1.txt", "b1.txt"}}, nullptr},
        {"a new name that climbs", here, {{"a1.txt", "../b1.txt"}}, nullptr},
        {"an old name that is the parent", here, {{"..", "b1.txt"}}, nullptr},
        {"an empty name", here, {{"", "b1.txt"}}, nullptr},
        {"a relative directory", "files", {{"a1.txt", "b1.txt"}}, nullptr},
        {"ten million files claimed", here, {{"a1.txt", "b1.txt"}}, "UPDATE %1 SET Files = 10000000 WHERE Entry = 0"},
        {"names cut in half",
         here,
         {{"a1.txt", "b1.txt"}, {"a2.txt", "b2.txt"}},
         "UPDATE %1 SET Data = substr(Data, 1, length(Data) / 2) WHERE Entry = 4294967296"},
        {"an unknown version", here, {{"a1.txt", "b1.txt"}}, "UPDATE %1 SET Data = x'04000000' WHERE Entry = 0"},
        {"an unknown value", here, {{"a1.txt", "b1.txt"}}, "UPDATE %1 SET DeleteOld = 7 WHERE Entry = 0"},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        clear();
        make(before);
        // What such a journal would lead to, were it believed: a copy of
        // each old file at its new name, to be removed or deleted.
        std::vector<Journal::File> plan;
        for (const auto &[oldName, newName] : d.names) {
            plan.push_back({});
            plan.back().oldName = oldName;
            plan.back().newName = newName;
        }
        writeFile(dir / "b1.txt", "one");
        Journal journaled(connection);
        ASSERT_TRUE(writePlan(journaled, d.directory, true, plan, platform::thisProcessOwner()));
        if (d.sql)
            db.exec(journalSql(d.sql));
        const Files lying = files();

        EXPECT_FALSE(canUndo(connection));
        EXPECT_EQ(recoverAfterRestart().outcome, Outcome::Damaged);
        EXPECT_EQ(files(), lying);
        EXPECT_EQ(journal().phase, Phase::None);
        EXPECT_EQ(recoverAfterRestart().outcome, Outcome::Nothing);
    }
}

// An unfinished run whose owner cannot be proven to have ended (here: a
// process of another machine, as when the database lies on a shared folder)
// is left alone at every start, and no run may start over it.
TEST_F(RecoveryTest, RunOfAnOwnerNotProvenEndedIsLeftAlone)
{
    platform::OwnerFields elsewhere = platform::thisProcessOwnerFields();
    elsewhere.token = "another-machine";
    elsewhere.machine = "0123456789abcdef0123456789abcdef";
    elsewhere.boot = "01234567-89ab-cdef-0123-456789abcdef";
    const std::string owner = elsewhere.text();
    ASSERT_EQ(platform::ownerState(owner), platform::OwnerState::Unknown);

    std::vector<Journal::File> plan(1);
    plan[0].oldName = "a1.txt";
    plan[0].newName = "b1.txt";
    writeFile(dir / "b1.txt", "one");
    ASSERT_TRUE(writePlan(Journal(connection), dir.path(), true, plan, owner));
    const Files lying = files();

    EXPECT_EQ(recoverAfterRestart().outcome, Outcome::OwnerUnknown);
    EXPECT_EQ(recoverAfterRestart().outcome, Outcome::OwnerUnknown);
    EXPECT_EQ(files(), lying);
    EXPECT_FALSE(canUndo(connection));

    const std::unique_ptr<WiredStore> later = restart();
    search("a", utf8);
    ops::RunJournalKeeper keeper(connection);
    EXPECT_EQ(
        ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "c", true, utf8, &keeper).outcome,
        ops::ModifyResult::Outcome::JournalBusy);
    EXPECT_EQ(files(), lying);
}

// Two copies of the program on one database. A start whose recovery meets a
// run that the other copy is making leaves it alone; and while a recovery
// holds the journal, the other copy's run is refused, not run under it.
// Links fail, as on a memory card: every new name is a copy, the case where
// a recovery acting on the wrong run would remove a new name and the run
// then delete its old file.
TEST_F(RecoveryTest, TwoProgramsNeverActOnOneRun)
{
    WaysHook noLinks(kCopyWay);
    HookScope hook(&noLinks);
    // A killed run of an earlier program, for the recovery to find.
    const pid_t earlier = fork();
    if (earlier == 0)
        _exit(0);
    waitpid(earlier, nullptr, 0);
    std::vector<Journal::File> killed(1);
    killed[0].oldName = "a1.txt";
    killed[0].newName = "b1.txt";

    // The run is being made by this process when another one starts.
    {
        search("a", utf8);
        struct StartAnotherProgram : ops::RunObserver {
            ops::RunObserver &keeper;
            std::string database;
            int childStatus = -1;
            explicit StartAnotherProgram(ops::RunObserver &k) : keeper(k) {}
            bool planned(const std::string &d, bool del, PlannedFiles &f) override { return keeper.planned(d, del, f); }
            void made(std::size_t i, Method m, const platform::FileStamp &s) override
            {
                keeper.made(i, m, s);
                if (i != 1)
                    return;
                const pid_t child = fork();
                if (child == 0) {
                    store::Connection own(QString::fromStdString(database));
                    _exit(int(ops::recoverInterruptedRun(own).outcome));
                }
                waitpid(child, &childStatus, 0);
            }
            bool keptOnFileSystemOf(std::uint64_t d) const override { return keeper.keptOnFileSystemOf(d); }
            void copiesMade(bool s) override { keeper.copiesMade(s); }
            void stopped() override { keeper.stopped(); }
            void oldFileHandled(std::size_t i, bool d) override { keeper.oldFileHandled(i, d); }
            void finished() override { keeper.finished(); }
        };
        ops::RunJournalKeeper keeper(connection);
        StartAnotherProgram observer(keeper);
        observer.database = db.path().toStdString();
        const ops::ModifyResult result =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8, &observer);
        ASSERT_TRUE(WIFEXITED(observer.childStatus));
        EXPECT_EQ(WEXITSTATUS(observer.childStatus), int(Outcome::Nothing));
        EXPECT_EQ(result.outcome, ops::ModifyResult::Outcome::Finished);
        EXPECT_EQ(result.oldFilesKept, 0);
        EXPECT_EQ(files(), renamed);
    }

    // The other way round: a start claims a killed run and is still at it
    // when this program's run begins.
    clear();
    make(before);
    writeFile(dir / "b1.txt", "one");
    // The owner of the killed run: the process that ended above.
    platform::OwnerFields ended = platform::thisProcessOwnerFields();
    ended.token = "an ended process";
    ended.pid = std::to_string(earlier);
    ended.started = "1";
    const std::string owner = ended.text();
    ASSERT_TRUE(writePlan(Journal(connection), dir.path(), true, killed, owner));
    ASSERT_EQ(platform::ownerState(owner), platform::OwnerState::Dead);
    int go[2], claimed[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(claimed), 0);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        close(go[1]);
        close(claimed[0]);
        // A recovery says that it cannot be stopped once it has claimed the
        // run, before its first file.
        struct Hold : ops::Progress {
            int go, claimed;
            bool told = false;
            void setStoppable(bool) override
            {
                if (!told) {
                    told = true;
                    char c = 'x';
                    (void)!::write(claimed, &c, 1);
                    (void)!::read(go, &c, 1);
                }
            }
            bool update(const State &) override { return true; }
        } hold;
        hold.go = go[0];
        hold.claimed = claimed[1];
        store::Connection own(db.path());
        _exit(int(ops::recoverInterruptedRun(own, &hold).outcome));
    }
    // Only the child writes where the parent reads: a child that ends
    // without writing ends the read too.
    close(claimed[1]);
    close(go[0]);
    char c;
    const ssize_t heard = read(claimed[0], &c, 1);
    if (heard != 1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_EQ(heard, 1);
    search("a", utf8);
    ops::RunJournalKeeper keeper(connection);
    const Files whileClaimed = files();
    EXPECT_EQ(
        ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8, &keeper).outcome,
        ops::ModifyResult::Outcome::JournalBusy);
    EXPECT_EQ(files(), whileClaimed);
    (void)!write(go[1], &c, 1);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(Outcome::RunUndone));
    for (int fd : {go[1], claimed[0]})
        close(fd);
    EXPECT_EQ(files(), before);
}

} // namespace

namespace {

// 取消 takes back what the run made, and its progress counts only those
// files, not the whole plan; every file stands under its old name again.
TEST_F(RecoveryTest, ACancelledRunsTakeBackCountsTheFilesItMade)
{
    for (int i = 4; i <= 9; ++i)
        writeFile(dir / ("a" + std::to_string(i) + ".txt"), std::to_string(i));
    const Files all = files();
    search("a", utf8);
    ASSERT_EQ(listedNames().size(), 9u);
    struct StopAtTheFourth : ops::Progress {
        bool takingBackNow = false;
        std::size_t takeBackTotal = 0, takeBackWords = 0;
        bool update(const State &state) override
        {
            if (!takingBackNow)
                return state.filesDone < 3;
            takeBackTotal = state.filesTotal;
            ++takeBackWords;
            return true;
        }
        void takingBack() override { takingBackNow = true; }
    } progress;
    const ops::ModifyResult result =
        ops::modifyListedFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8, &progress);
    EXPECT_EQ(result.outcome, ops::ModifyResult::Outcome::Cancelled);
    EXPECT_TRUE(progress.takingBackNow);
    EXPECT_EQ(progress.takeBackTotal, 3u);
    EXPECT_EQ(progress.takeBackWords, 3u);
    EXPECT_EQ(files(), all);
}

} // namespace
