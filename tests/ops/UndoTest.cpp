#include "CanUndo.h"
#include "DiskFull.h"
#include "JournalFixture.h"
#include "JournalSql.h"

#include "ops/ListOrigin.h"
#include "ops/Modify.h"
#include "ops/Progress.h"
#include "ops/Undo.h"
#include "platform/FaultHook.h"
#include "platform/FileIdentity.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <iostream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace opstest;
using Outcome = ops::UndoResult::Outcome;
using Phase = store::RunJournal::Phase;

namespace {

// A copy of `rows` that no longer reads the query they came from.
store::filetable::RowValues valuesOf(const store::filetable::Rows &rows)
{
    store::filetable::RowValues values;
    for (std::size_t i = 0; i < rows.size(); ++i)
        values.add(rows.key(i), rows.name(i));
    return values;
}

// The making of the new name of `name` fails at once, as on a full disk.
// The making of `name` fails for lack of space, a link's as well as a
// copy's; the rename is refused, so that a ticked run links.
DiskFull failMaking(const std::string &name)
{
    DiskFull hook(kLinkWay);
    hook.file = name;
    hook.atOnce = true;
    return hook;
}

class UndoTest : public JournalFixture {
protected:
    const Files before = {{"a1.txt", "one"}, {"a2.txt", "two"}, {"a3.txt", "three"}, {"other.txt", "x"}};

    void SetUp() override { make(before); }

    ops::UndoResult undo() { return ops::undoLastRun(scratch); }

    // The undo takes every file back: the files are as before the run, and
    // the list shows `order` again.
    void undoesEverything(const std::vector<std::string> &order)
    {
        const ops::UndoResult result = undo();
        EXPECT_EQ(result.outcome, Outcome::Undone);
        EXPECT_EQ(result.kept, 0u);
        EXPECT_EQ(files(), before);
        refresh();
        EXPECT_EQ(listedNames(), order);
    }

    std::set<std::string> listed()
    {
        const std::vector<std::string> names = listedNames();
        return {names.begin(), names.end()};
    }
};

// Ticked, each file itself gets its old name back; unticked, its copy goes.
// The list shows the files under their old names, as the list of their
// directory, and a second undo finds nothing to do.
TEST_F(UndoTest, UndoGivesEveryFileItsOldNameBack)
{
    struct Case {
        const char *what;
        bool deleteOld;
        bool renameNoReplace;
    };
    const Case cases[] = {
        {"ticked", true, true},
        {"ticked, no rename that refuses a taken name", true, false},
        {"unticked", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make(before);
        std::map<std::string, platform::FileIdentity> identities;
        for (const char *name : {"a1.txt", "a2.txt", "a3.txt"})
            identities[name] = *platform::identityOf(dir / name, platform::Links::NoFollow);
        ASSERT_EQ(run("a", "b", c.deleteOld).outcome, ops::ModifyResult::Outcome::Finished);
        ASSERT_NE(files(), before);
        EXPECT_TRUE(canUndo(connection));

        WaysHook noRename({.renames = false});
        std::unique_ptr<HookScope> hook;
        if (!c.renameNoReplace)
            hook = std::make_unique<HookScope>(&noRename);
        const ops::UndoResult result = undo();
        hook.reset();
        EXPECT_EQ(result.outcome, Outcome::Undone);
        EXPECT_EQ(result.kept, 0u);
        EXPECT_EQ(files(), before);
        if (c.deleteOld) {
            for (const auto &[name, identity] : identities)
                EXPECT_EQ(platform::identityOf(dir / name, platform::Links::NoFollow), identity) << name;
        }
        refresh();
        EXPECT_EQ(listed(), (std::set<std::string>{"a1.txt", "a2.txt", "a3.txt"}));
        EXPECT_EQ(result.listed, 3);
        EXPECT_EQ(result.origin.directory, dir.path());
        EXPECT_TRUE(ops::isListFrom(store::filetable::rowsOf(list), result.origin));
        EXPECT_EQ(journal().phase, Phase::Undone);

        EXPECT_FALSE(canUndo(connection));
        const auto rows = db.rows();
        EXPECT_EQ(undo().outcome, Outcome::NothingToUndo);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(db.rows(), rows);
    }
}

TEST_F(UndoTest, UndoWorksAfterARestart)
{
    ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
    const std::unique_ptr<WiredStore> later = restart();
    EXPECT_TRUE(canUndo(later->connection));
    const ops::UndoResult result = ops::undoLastRun(later->scratch);
    EXPECT_EQ(result.outcome, Outcome::Undone);
    EXPECT_EQ(files(), before);
    ASSERT_TRUE(later->refresh());
    EXPECT_EQ(later->list.recordCount(), 3);
    EXPECT_TRUE(ops::isListFrom(store::filetable::rowsOf(later->list), result.origin));
}

// A new name that no longer holds what the run made, or an old file whose
// content is no longer what was copied, is left as it is and counted; the
// rest are taken back, and only they are listed.
TEST_F(UndoTest, FilesChangedSinceTheRunStayAndAreCounted)
{
    struct Case {
        const char *what;
        bool deleteOld;
        const char *edited;
        Files after;
        ops::KeptFile::Why why;
    };
    const Case cases[] = {
        {"ticked, new file written to",
         true,
         "b2.txt",
         {{"a1.txt", "one"}, {"b2.txt", "two, edited"}, {"a3.txt", "three"}, {"other.txt", "x"}},
         ops::KeptFile::Why::Changed},
        {"unticked, copy written to",
         false,
         "b2.txt",
         {{"a1.txt", "one"}, {"a2.txt", "two"}, {"b2.txt", "two, edited"}, {"a3.txt", "three"}, {"other.txt", "x"}},
         ops::KeptFile::Why::Changed},
        {"unticked, old file written to",
         false,
         "a2.txt",
         {{"a1.txt", "one"}, {"a2.txt", "two, edited"}, {"b2.txt", "two"}, {"a3.txt", "three"}, {"other.txt", "x"}},
         ops::KeptFile::Why::Differs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &name : dir.names())
            std::filesystem::remove(dir / name);
        make(before);
        // The link way: a renamed file is known by its identity alone, and
        // goes back with what was written to it (RenameWayTest).
        WaysHook linkWay(kLinkWay);
        HookScope scope(&linkWay);
        ASSERT_EQ(run("a", "b", c.deleteOld).outcome, ops::ModifyResult::Outcome::Finished);
        writeFile(dir / c.edited, "two, edited");

        const ops::UndoResult result = undo();
        EXPECT_EQ(result.outcome, Outcome::Undone);
        EXPECT_EQ(result.kept, 1u);
        ASSERT_EQ(result.keptFiles.size(), 1u);
        EXPECT_EQ(result.keptFiles[0].oldName, "a2.txt");
        EXPECT_EQ(result.keptFiles[0].newName, "b2.txt");
        EXPECT_EQ(result.keptFiles[0].why, c.why);
        EXPECT_EQ(files(), c.after);
        refresh();
        EXPECT_EQ(listed(), (std::set<std::string>{"a1.txt", "a3.txt"}));
    }
}

// An entry that took an old name after the run deleted the old file is
// never replaced, whatever it holds: the file stays under its new name.
TEST_F(UndoTest, OldNameTakenMeanwhileStaysAndIsCounted)
{
    for (const char *newcomer : {"someone else's", "two"}) {
        SCOPED_TRACE(newcomer);
        for (const std::string &name : dir.names())
            std::filesystem::remove(dir / name);
        make(before);
        ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
        writeFile(dir / "a2.txt", newcomer);

        const ops::UndoResult result = undo();
        EXPECT_EQ(result.outcome, Outcome::Undone);
        EXPECT_EQ(result.kept, 1u);
        ASSERT_EQ(result.keptFiles.size(), 1u);
        EXPECT_EQ(result.keptFiles[0].newName, "b2.txt");
        EXPECT_EQ(result.keptFiles[0].why, ops::KeptFile::Why::NameTaken);
        EXPECT_EQ(files(), (Files{{"a1.txt", "one"},
                                  {"a2.txt", newcomer},
                                  {"b2.txt", "two"},
                                  {"a3.txt", "three"},
                                  {"other.txt", "x"}}));
    }
}

// A run stopped at a failed copy is taken back too: the new names it made
// go, and the list shows every file of the run again. One that stopped at
// its first file made nothing, and there is nothing to undo.
TEST_F(UndoTest, RunStoppedAtAFailedCopyIsTakenBack)
{
    for (const bool deleteOld : {true, false}) {
        SCOPED_TRACE(deleteOld);
        search("a", utf8);
        const std::vector<std::string> order = listedNames();
        ASSERT_EQ(order.size(), 3u);
        {
            DiskFull full = failMaking(order.back());
            HookScope hook(&full);
            ASSERT_EQ(run("a", "b", deleteOld).outcome, ops::ModifyResult::Outcome::CopyFailed);
        }
        ASSERT_EQ(files().size(), 6u);
        EXPECT_EQ(journal().phase, Phase::Stopped);
        ASSERT_TRUE(canUndo(connection));
        undoesEverything(order);
    }

    search("a", utf8);
    {
        DiskFull full = failMaking(listedNames().front());
        HookScope hook(&full);
        ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::CopyFailed);
    }
    EXPECT_EQ(journal().phase, Phase::Stopped);
    EXPECT_FALSE(canUndo(connection));
    EXPECT_EQ(undo().outcome, Outcome::NothingToUndo);
    EXPECT_EQ(files(), before);
}

// A renaming run whose last flush fails records at its stop what it
// renamed, so that its undo removes the new names it left beside the old
// ones.
TEST_F(UndoTest, RenameRunStoppedAtItsFlushIsTakenBack)
{
    struct FlushFails : WaysHook {
        std::error_code beforeSync(const std::string &) override { return {EIO, std::generic_category()}; }
    } fails;
    search("a", utf8);
    const std::vector<std::string> order = listedNames();
    {
        HookScope hook(&fails);
        ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::CopyFailed);
    }
    EXPECT_EQ(files().size(), 7u);
    const store::RunJournal::Run stopped = journal();
    EXPECT_EQ(stopped.phase, Phase::Stopped);
    for (const store::RunJournal::File &file : stopped.files)
        EXPECT_EQ(file.method, store::RunJournal::Method::Rename) << file.oldName;
    undoesEverything(order);
}

} // namespace

namespace {

// The undo tells every file it takes back, out of how many, and says from
// the start that it cannot be stopped half-way.
TEST_F(UndoTest, UndoReportsEachFileAndCannotBeStopped)
{
    struct Recording : ops::Progress {
        std::vector<std::string> names;
        std::size_t total = 0;
        bool stoppable = true;
        bool update(const State &state) override
        {
            names.emplace_back(state.currentName);
            total = state.filesTotal;
            return false; // asking to stop changes nothing
        }
        void setStoppable(bool s) override { stoppable = s; }
    } progress;
    ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
    const ops::UndoResult result = ops::undoLastRun(scratch, &progress);
    EXPECT_EQ(result.outcome, Outcome::Undone);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(progress.stoppable);
    EXPECT_EQ(progress.total, 3u);
    EXPECT_EQ(std::set<std::string>(progress.names.begin(), progress.names.end()),
              (std::set<std::string>{"b1.txt", "b2.txt", "b3.txt"}));
}

} // namespace

namespace {

// A user who kept the new names and put a symbolic link to each at its old
// name: the links and the files they lead to all stay, and are counted.
TEST_F(UndoTest, LinkAtAnOldNameKeepsTheFileItLeadsTo)
{
    for (const bool deleteOld : {false, true}) {
        SCOPED_TRACE(deleteOld ? "ticked" : "unticked");
        for (const std::string &name : dir.names())
            std::filesystem::remove(dir / name);
        make(before);
        ASSERT_EQ(run("a", "b", deleteOld).outcome, ops::ModifyResult::Outcome::Finished);
        for (const char *n : {"1", "2", "3"}) {
            std::filesystem::remove(dir / (std::string("a") + n + ".txt"));
            ASSERT_EQ(symlink((std::string("b") + n + ".txt").c_str(), (dir / (std::string("a") + n + ".txt")).c_str()),
                      0);
        }

        const ops::UndoResult result = undo();
        EXPECT_EQ(result.outcome, Outcome::Undone);
        EXPECT_EQ(result.kept, 3u);
        ASSERT_EQ(result.keptFiles.size(), 3u);
        for (const ops::KeptFile &kept : result.keptFiles)
            EXPECT_EQ(kept.why, ops::KeptFile::Why::NameTaken) << kept.newName;
        for (const char *n : {"1", "2", "3"}) {
            struct stat st;
            ASSERT_EQ(lstat((dir / (std::string("a") + n + ".txt")).c_str(), &st), 0) << n;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << n;
        }
        EXPECT_EQ(readFile(dir / "b1.txt"), "one");
        EXPECT_EQ(readFile(dir / "b2.txt"), "two");
        EXPECT_EQ(readFile(dir / "b3.txt"), "three");
        // What stayed stays in the journal: the undo can be asked again.
        EXPECT_EQ(journal().phase, Phase::PartlyUndone);
        EXPECT_TRUE(canUndo(connection));
    }
}

// An undo that could not take every file back keeps those in the journal;
// once their cause is gone, the next undo takes back just those, and only
// then is there nothing left to undo.
TEST_F(UndoTest, UndoIsRetriedForWhatStayed)
{
    ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
    writeFile(dir / "a2.txt", "taken meanwhile");
    const ops::UndoResult first = undo();
    EXPECT_EQ(first.kept, 1u);
    EXPECT_EQ(journal().phase, Phase::PartlyUndone);
    ASSERT_TRUE(canUndo(connection));

    // The files taken back already are the user's again: an undo does not
    // look at them a second time.
    writeFile(dir / "a1.txt", "edited after the undo");
    ASSERT_EQ(unlink((dir / "a2.txt").c_str()), 0);
    const ops::UndoResult second = undo();
    EXPECT_EQ(second.outcome, Outcome::Undone);
    EXPECT_EQ(second.kept, 0u);
    Files expected = before;
    expected["a1.txt"] = "edited after the undo";
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(journal().phase, Phase::Undone);
    EXPECT_FALSE(canUndo(connection));
}

// Another program saves to the copy between the undo's comparison and its
// unlink: the copy stays, with what was saved.
TEST_F(UndoTest, SaveBetweenTheComparisonAndTheUnlinkIsKept)
{
    ASSERT_EQ(run("a", "b", false).outcome, ops::ModifyResult::Outcome::Finished);
    struct SaveFirst : platform::FaultHook {
        std::string path;
        std::error_code beforeDelete(const std::string &p) override
        {
            if (path.empty()) {
                path = p;
                std::ofstream(p, std::ios::app) << " and a save";
            }
            return {};
        }
    } save;
    ops::UndoResult result;
    {
        HookScope hook(&save);
        result = undo();
    }
    ASSERT_FALSE(save.path.empty());
    EXPECT_EQ(result.kept, 1u);
    const std::string saved = platform::baseName(save.path);
    ASSERT_TRUE(exists(dir / saved));
    EXPECT_NE(readFile(dir / saved).find(" and a save"), std::string::npos);
    Files expected = before;
    expected[saved] = readFile(dir / saved);
    EXPECT_EQ(files(), expected);
}

} // namespace

namespace {

// A journal damaged after the start (its blobs cut in half) is never acted
// on: the undo says so, restores nothing and drops it.
TEST_F(UndoTest, DamagedJournalIsNotUndone)
{
    ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
    const Files after = files();
    db.exec(journalSql("UPDATE %1 SET Data = substr(Data, 1, length(Data) / 2) WHERE Entry <> 0"));

    EXPECT_EQ(undo().outcome, Outcome::Damaged);
    EXPECT_EQ(files(), after);
    EXPECT_EQ(journal().phase, Phase::None);
    EXPECT_FALSE(canUndo(connection));
}

} // namespace

namespace {

// A new name that is gone, with its old name free, is named as gone; a
// directory that refuses the rename back, with the code of the refusal.
TEST_F(UndoTest, KeptFilesSayWhyTheyStayed)
{
    ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
    ASSERT_EQ(unlink((dir / "b1.txt").c_str()), 0);
    // Root writes to a read-only directory, not to an immutable one.
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    const bool immutable = access(dir.path().c_str(), W_OK) == 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
                           && (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    const bool refuses = access(dir.path().c_str(), W_OK) != 0 || immutable;
    const ops::UndoResult result = undo();
    if (immutable) {
        flags &= ~FS_IMMUTABLE_FL;
        EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    }
    close(fd);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    if (!refuses)
        std::cout << "[ SKIPPED  ] the refused rename: the directory cannot be made read-only here\n";
    ASSERT_EQ(result.outcome, Outcome::Undone);
    EXPECT_EQ(result.kept, result.keptFiles.size());
    std::map<std::string, std::pair<ops::KeptFile::Why, std::uint32_t>> why;
    for (const ops::KeptFile &kept : result.keptFiles)
        why[kept.newName] = {kept.why, kept.code};
    using Why = ops::KeptFile::Why;
    std::map<std::string, std::pair<Why, std::uint32_t>> expected{{"b1.txt", {Why::Gone, 0}}};
    if (refuses) {
        expected["b2.txt"] = {Why::Refused, 5};
        expected["b3.txt"] = {Why::Refused, 5};
    }
    EXPECT_EQ(why, expected);
}

// What the window is told before an undo: the run's directory and size,
// and whether this very process made it. A run recovered at a start
// (DeletesDone), or one of another process, was not.
TEST_F(UndoTest, UndoableRunTellsTheDirectoryTheCountAndWhoMadeIt)
{
    EXPECT_FALSE(ops::undoableRun(connection).has_value());
    ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
    std::optional<ops::UndoableRun> undoable = ops::undoableRun(connection);
    ASSERT_TRUE(undoable);
    EXPECT_EQ(undoable->directory, dir.path());
    EXPECT_EQ(undoable->files, 3u);
    EXPECT_TRUE(undoable->madeByThisProcess);

    struct Case {
        const char *what, *change, *back;
    };
    const Case cases[] = {
        {"recovered at a start", "UPDATE %1 SET Phase = 4 WHERE Entry = 0", "UPDATE %1 SET Phase = 5 WHERE Entry = 0"},
        {"made by another process", "UPDATE %1 SET Owner = CAST('an earlier start' AS BLOB) WHERE Entry = 0", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        db.exec(journalSql(c.change));
        undoable = ops::undoableRun(connection);
        ASSERT_TRUE(undoable);
        EXPECT_EQ(undoable->files, 3u);
        EXPECT_FALSE(undoable->madeByThisProcess);
        if (*c.back)
            db.exec(journalSql(c.back));
    }
    ASSERT_EQ(undo().outcome, Outcome::Undone);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(ops::undoableRun(connection).has_value());
}

// A run that stopped part way changed only the files it made before the
// stop: the undo counts those, not the rows the run listed.
TEST_F(UndoTest, AStoppedRunCountsTheFilesItMade)
{
    search("a", utf8);
    // The list's last file becomes a folder: every file before it is made.
    const std::string last = listedNames().back();
    std::filesystem::remove(dir / last);
    std::filesystem::create_directory(dir / last);
    ops::RunJournalKeeper keeper(connection);
    const ops::ModifyResult stopped =
        ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", false, utf8, &keeper);
    ASSERT_EQ(stopped.outcome, ops::ModifyResult::Outcome::CopyFailed);
    ASSERT_EQ(stopped.code, 5u);
    const std::optional<ops::UndoableRun> undoable = ops::undoableRun(connection);
    ASSERT_TRUE(undoable);
    EXPECT_EQ(undoable->files, 2u);
    const ops::UndoResult undone = undo();
    EXPECT_EQ(undone.kept, 0u);
    EXPECT_EQ(undone.restoredFiles, 2u);
}

} // namespace

// After an undo the run can be made again: the listed files get the new
// names the run gave them, old files deleted as that run deleted them, and
// journaled, so that it can be undone in turn. A name taken since stops it as
// it stops any run, and nothing is replaced.
class RedoTest : public UndoTest {
protected:
    ops::ModifyResult redo(const ops::ListOrigin &origin)
    {
        refresh();
        return ops::redoLastRun(connection, store::filetable::rowsOf(list), origin, utf8);
    }
};

TEST_F(RedoTest, RedoMakesTheUndoneRunAgain)
{
    for (const bool deleteOld : {true, false}) {
        SCOPED_TRACE(deleteOld ? "ticked" : "unticked");
        make(before);
        for (const char *n : {"b1.txt", "b2.txt", "b3.txt"})
            std::remove((dir / n).c_str());
        ASSERT_EQ(run("a", "b", deleteOld).outcome, ops::ModifyResult::Outcome::Finished);
        const Files afterRun = files();
        const ops::UndoResult undone = undo();
        ASSERT_EQ(undone.outcome, Outcome::Undone);
        ASSERT_EQ(files(), before);

        const ops::ModifyResult again = redo(undone.origin);
        EXPECT_EQ(again.outcome, ops::ModifyResult::Outcome::Finished);
        EXPECT_EQ(files(), afterRun);
        EXPECT_EQ(journal().phase, Phase::Finished);
        EXPECT_TRUE(canUndo(connection));
        ASSERT_EQ(undo().outcome, Outcome::Undone);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(RedoTest, RedoStopsAtANameTakenSinceAndNeedsTheUndonesList)
{
    ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
    const ops::UndoResult undone = undo();
    ASSERT_EQ(undone.outcome, Outcome::Undone);
    // Another list: nothing to make again on it.
    EXPECT_EQ(redo(ops::ListOrigin{}).outcome, ops::ModifyResult::Outcome::UnknownDirectory);

    writeFile(dir / "b2.txt", "the user's own");
    const ops::ModifyResult again = redo(undone.origin);
    EXPECT_EQ(again.outcome, ops::ModifyResult::Outcome::CopyFailed);
    EXPECT_EQ(again.code, 80u);
    EXPECT_EQ(failedName(again), "a2.txt");
    EXPECT_EQ(readFile(dir / "b2.txt"), "the user's own");
    for (const char *n : {"a1.txt", "a2.txt", "a3.txt"})
        EXPECT_TRUE(exists(dir / n)) << n;
}

// A run the journal no longer holds as taken back (a later run replaced it)
// is not made again.
TEST_F(RedoTest, NothingToRedoWithoutAnUndoneRun)
{
    ASSERT_EQ(run("a", "b", true).outcome, ops::ModifyResult::Outcome::Finished);
    const ops::UndoResult undone = undo();
    ASSERT_EQ(undone.outcome, Outcome::Undone);
    refresh();
    const store::filetable::RowValues undoneList = valuesOf(store::filetable::rowsOf(list));
    ASSERT_EQ(run("other", "x", false).outcome, ops::ModifyResult::Outcome::Finished);
    const Files now = files();
    EXPECT_EQ(ops::redoLastRun(connection, undoneList, undone.origin, utf8).outcome,
              ops::ModifyResult::Outcome::NothingListed);
    EXPECT_EQ(files(), now);
}
