#include "CanUndo.h"
#include "JournalAtOnce.h"
#include "OpsFixture.h"

#include "SshfsMount.h"

#include "ops/Modify.h"
#include "ops/RunJournalKeeper.h"
#include "ops/Undo.h"
#include "platform/LastName.h"
#include "store/RunJournal.h"

#include <map>
#include <string>

using namespace opstest;
using Outcome = ops::ModifyResult::Outcome;

namespace {

using Files = std::map<std::string, std::string>; // name -> content

// Every entry of `directory` with its content, read independently of the
// code under test.
Files filesIn(const std::string &directory)
{
    Files out;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        out[entry.path().filename().string()] = readFile(entry.path().string());
    return out;
}

// `prefix`1.txt ... `prefix`30.txt, each with contents of its own that do not
// follow the name, so that a file under the wrong name shows.
Files numbered(const std::string &prefix)
{
    Files out;
    for (int n = 1; n <= 30; ++n)
        out[prefix + std::to_string(n) + ".txt"] = "file number " + std::to_string(n) + "\n";
    return out;
}

// The files of a folder on another machine, mounted through sshfs, searched
// and modified as the window does it, with the journal kept. The database
// stays on the local disk, as a user's does; only the files are on the
// share.
class NetworkShareTest : public StoreFixture {
protected:
    SshfsMount share;
    const platform::CodePage utf8 = platform::CodePage::byName("UTF-8");
    ops::ListOrigin origin;

    void SetUp() override
    {
        if (!share.ready())
            GTEST_SKIP() << share.whyNot();
    }

    // Files as the server has them on its own disk, put there before the
    // mount looks at the directory: the mount's caches never saw the
    // directory without them.
    void makeOnServer(const Files &files)
    {
        for (const auto &[name, content] : files)
            writeFile(share.served() + "/" + name, content);
    }

    // A search for `target` in the mounted directory and a run to
    // `replacement`, journaled.
    ops::ModifyResult run(const std::string &target, const std::string &replacement, bool deleteOld)
    {
        const ops::SearchResult found = searchAndRefresh(share.mounted(), target, utf8);
        EXPECT_EQ(found.outcome, ops::SearchResult::Outcome::Listed);
        origin = found.origin();
        ops::RunJournalKeeper keeper(connection);
        const ops::ModifyResult result = ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, target,
                                                          replacement, deleteOld, utf8, &keeper);
        refresh();
        return result;
    }

    store::RunJournal::Run journal() const
    {
        store::Connection reader(db.path());
        return journaledRun(store::RunJournal(reader));
    }

    // What the user sees through the mount and what the server holds.
    Files mountedFiles() const { return filesIn(share.mounted()); }
    Files servedFiles() const { return filesIn(share.served()); }
};

// The very case users met: on such a mount two names of one file show two
// inode numbers, and a ticked run that took that for "another file" kept
// every old name. The share takes links, so each file gets its new name as
// a further name of itself, and then has that name only, on both sides of
// the share.
TEST_F(NetworkShareTest, TickedRunRenamesEveryFile)
{
    makeOnServer(numbered("a"));
    // The mount is what the test is about: one whose numbers prove nothing.
    EXPECT_FALSE(platform::identitiesProvable(share.mounted()));

    const ops::ModifyResult result = run("a", "b", true);
    EXPECT_EQ(result.outcome, Outcome::Finished);
    EXPECT_EQ(result.oldFilesKept, 0) << "first code " << result.keptCode;
    EXPECT_EQ(mountedFiles(), numbered("b"));
    EXPECT_EQ(servedFiles(), numbered("b"));
    EXPECT_EQ(list.recordCount(), 0);
    EXPECT_TRUE(canUndo(connection));

    const store::RunJournal::Run journaled = journal();
    ASSERT_EQ(journaled.files.size(), 30u);
    for (const store::RunJournal::File &file : journaled.files) {
        SCOPED_TRACE(file.oldName);
        EXPECT_EQ(file.method, store::RunJournal::Method::Link);
        EXPECT_EQ(file.oldFile, store::RunJournal::OldFile::Deleted);
    }
}

// The undo of that run finds each file under its new name as the run left
// it and gives it its old name back.
TEST_F(NetworkShareTest, UndoOfATickedRunGivesEveryFileItsOldName)
{
    makeOnServer(numbered("a"));
    ASSERT_EQ(run("a", "b", true).outcome, Outcome::Finished);
    ASSERT_EQ(servedFiles(), numbered("b"));

    const ops::UndoResult result = ops::undoLastRun(scratch);
    EXPECT_EQ(result.outcome, ops::UndoResult::Outcome::Undone);
    EXPECT_EQ(result.kept, 0u);
    EXPECT_EQ(result.listed, 30);
    EXPECT_EQ(mountedFiles(), numbered("a"));
    EXPECT_EQ(servedFiles(), numbered("a"));
    EXPECT_FALSE(canUndo(connection));
}

// Unticked, the run copies: both names hold the content; its undo removes
// the copies, which the old files hold byte for byte, and leaves the old
// files as they were.
TEST_F(NetworkShareTest, UntickedRunAndItsUndoLeaveTheOriginals)
{
    makeOnServer(numbered("a"));
    Files both = numbered("a");
    both.merge(numbered("b"));

    const ops::ModifyResult made = run("a", "b", false);
    EXPECT_EQ(made.outcome, Outcome::Finished);
    EXPECT_EQ(made.oldFilesKept, 0);
    EXPECT_EQ(mountedFiles(), both);
    EXPECT_EQ(servedFiles(), both);

    const ops::UndoResult undone = ops::undoLastRun(scratch);
    EXPECT_EQ(undone.outcome, ops::UndoResult::Outcome::Undone);
    EXPECT_EQ(undone.kept, 0u);
    EXPECT_EQ(mountedFiles(), numbered("a"));
    EXPECT_EQ(servedFiles(), numbered("a"));
}

// A file of someone else's already bears one of the new names: ticked or
// not, the run stops at the look with 80, before it makes, links or deletes
// anything, and there is nothing to undo.
TEST_F(NetworkShareTest, UnrelatedFileAtANewNameStopsTheRunBeforeAnythingChanges)
{
    Files before = numbered("a");
    before["b7.txt"] = "someone else's notes\n";
    makeOnServer(before);

    for (const bool deleteOld : {true, false}) {
        SCOPED_TRACE(deleteOld ? "ticked" : "unticked");
        const ops::ModifyResult result = run("a", "b", deleteOld);
        EXPECT_EQ(result.outcome, Outcome::CopyFailed);
        EXPECT_EQ(result.code, 80u);
        EXPECT_EQ(mountedFiles(), before);
        EXPECT_EQ(servedFiles(), before);
        EXPECT_FALSE(canUndo(connection));
    }
}

} // namespace
