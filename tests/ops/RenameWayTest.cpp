#include "CanUndo.h"
#include "JournalAtOnce.h"
#include "JournalFixture.h"
#include "MountedImage.h"

#include "ops/Preview.h"
#include "ops/Progress.h"
#include "ops/Recovery.h"
#include "ops/Undo.h"
#include "platform/FaultHook.h"
#include "platform/LastName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

// A ticked run where the file system has a rename that never replaces:
// each file renamed in one call, and taken back by its identity. These run
// in the temporary directory of the machine (ext4 here) and, registered a
// second time with TMPDIR on /dev/shm, on tmpfs.

using namespace opstest;
using Outcome = ops::ModifyResult::Outcome;
using Method = store::RunJournal::Method;
using Phase = store::RunJournal::Phase;
using Moment = KillAt::Moment;

namespace {

struct Inode {
    ino_t inode = 0;
    nlink_t links = 0;
    bool operator==(const Inode &) const = default;
};

Inode inodeOf(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {st.st_ino, st.st_nlink};
}

// Puts a file of its own at `name` right before the `at`-th time (from 0) a
// run makes a new name, the way it makes them: another program taking that
// name after the run's look.
struct TakeNameAt : WaysHook {
    std::string name;
    int at = 0;
    int calls = 0;
    void step()
    {
        if (calls++ == at)
            writeFile(name, "intruder");
    }
    bool renameNoReplace() override
    {
        if (ways.renames)
            step();
        return ways.renames;
    }
    std::error_code beforeLink(const std::string &from, const std::string &to) override
    {
        if (!ways.renames && ways.linkError == 0)
            step();
        return WaysHook::beforeLink(from, to);
    }
    std::error_code beforeCopy(const std::string &, const std::string &) override
    {
        if (ways.linkError != 0)
            step();
        return {};
    }
};

struct Way {
    const char *what;
    Ways offered;
    Method method;
};
const Way ways[] = {
    {"rename", {}, Method::Rename},
    {"link then delete", kLinkWay, Method::Link},
    {"copy then delete", kCopyWay, Method::Copy},
};

class RenameWayTest : public JournalFixture {
protected:
    const Files before = {{"a1.txt", "one"}, {"a2.txt", "two"}, {"a3.txt", "three"}, {"other.txt", "x"}};
    const Files renamed = {{"b1.txt", "one"}, {"b2.txt", "two"}, {"b3.txt", "three"}, {"other.txt", "x"}};

    void SetUp() override { make(before); }

    void clear()
    {
        for (const std::string &name : dir.names())
            std::filesystem::remove_all(dir / name);
        make(before);
    }

    std::map<std::string, Inode> inodes(const Files &files) const
    {
        std::map<std::string, Inode> out;
        for (const auto &[name, content] : files)
            out[name] = inodeOf(dir / name);
        return out;
    }

    // `was` (names of `before`) as they stand under the names of `now`.
    std::map<std::string, Inode> renamedInodes(const std::map<std::string, Inode> &was) const
    {
        std::map<std::string, Inode> out;
        for (auto [name, inode] : was)
            out[name == "other.txt" ? name : "b" + name.substr(1)] = inode;
        return out;
    }
};

// Each way gives the files the same outcome; the rename way keeps each
// file's identity and journals it, and the journal tells the way taken.
// Undo gives every file its old name back, and redo renames again.
TEST_F(RenameWayTest, EachWayRenamesAndUndoAndRedoTakeItBack)
{
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        clear();
        const std::map<std::string, Inode> was = inodes(before);
        WaysHook hook(way.offered);
        HookScope scope(&hook);

        ASSERT_EQ(run("a", "b", true).outcome, Outcome::Finished);
        EXPECT_EQ(files(), renamed);
        const store::RunJournal::Run journaled = journal();
        EXPECT_EQ(journaled.phase, Phase::Finished);
        for (const store::RunJournal::File &file : journaled.files) {
            SCOPED_TRACE(file.oldName);
            ASSERT_TRUE(file.method);
            EXPECT_EQ(*file.method, way.method);
            EXPECT_EQ(file.oldFile, store::RunJournal::OldFile::Deleted);
        }
        if (way.method != Method::Copy) {
            EXPECT_EQ(inodes(renamed), renamedInodes(was));
        }
        if (way.method == Method::Rename) {
            for (const store::RunJournal::File &file : journaled.files)
                EXPECT_EQ(file.stamp->identity.inode, was.at(file.oldName).inode);
        }

        const ops::UndoResult undone = ops::undoLastRun(scratch);
        ASSERT_EQ(undone.outcome, ops::UndoResult::Outcome::Undone);
        EXPECT_EQ(undone.kept, 0u);
        EXPECT_EQ(files(), before);
        if (way.method != Method::Copy) {
            EXPECT_EQ(inodes(before), was);
        }

        refresh();
        EXPECT_EQ(ops::redoLastRun(connection, store::filetable::rowsOf(list), undone.origin, utf8).outcome,
                  Outcome::Finished);
        EXPECT_EQ(files(), renamed);
        for (const store::RunJournal::File &file : journal().files)
            EXPECT_EQ(file.method, std::optional(way.method));
    }
}

// A run that stops at a failed row leaves, on each way, what it always
// left: every old file under its old name, the rows before the stop under
// their new names too, the name taken meanwhile as it was. An undo then
// takes the new names away and leaves the intruder.
TEST_F(RenameWayTest, StopAtFailedRowLeavesEveryOldFileUnderItsOldName)
{
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        clear();
        search("a", utf8);
        const std::vector<std::string> order = listedNames();
        ASSERT_EQ(order.size(), 3u);
        const std::map<std::string, Inode> was = inodes(before);
        TakeNameAt hook;
        hook.ways = way.offered;
        hook.name = dir / ("b" + order[2].substr(1));
        hook.at = 2;
        HookScope scope(&hook);

        EXPECT_TRUE(stoppedWith(run("a", "b", true), 80, order[2]));
        Files expected = before;
        for (std::size_t i = 0; i < 2; ++i)
            expected["b" + order[i].substr(1)] = before.at(order[i]);
        expected["b" + order[2].substr(1)] = "intruder";
        EXPECT_EQ(files(), expected);
        EXPECT_EQ(journal().phase, Phase::Stopped);
        for (std::size_t i = 0; i < 2; ++i) {
            const Inode old = inodeOf(dir / order[i]);
            EXPECT_EQ(old.inode, was.at(order[i]).inode);
            // The rename way gives the old name back as a further link.
            if (way.method != Method::Copy) {
                EXPECT_EQ(inodeOf(dir / ("b" + order[i].substr(1))), old);
            }
        }

        const ops::UndoResult undone = ops::undoLastRun(scratch);
        EXPECT_EQ(undone.kept, 0u);
        Files left = before;
        left["b" + order[2].substr(1)] = "intruder";
        EXPECT_EQ(files(), left);
        EXPECT_EQ(inodes(before), was);
    }
}

// A folder in the list is never renamed: the run stops at its row with 5,
// and the files renamed before it stand under their old names again.
TEST_F(RenameWayTest, ListedFolderStopsTheRunAtItsRow)
{
    std::filesystem::create_directory(dir / "a2.dir");
    writeFile(dir / "a2.dir/inside", "in");
    search("a", utf8);
    const std::vector<std::string> order = listedNames();
    const auto folder = std::find(order.begin(), order.end(), "a2.dir");
    ASSERT_NE(folder, order.end());
    EXPECT_TRUE(stoppedWith(run("a", "b", true), 5, "a2.dir"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a2.dir"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b2.dir"));
    for (const auto &[name, content] : before)
        EXPECT_EQ(readFile(dir / name), content);
}

// Killed anywhere among its renames, the run is taken back at the next
// start; killed after the last one, before its end was written, it is found
// whole and finished. Either way each file is the file it was.
TEST_F(RenameWayTest, KilledRenameRunEndsAllOrNothingAtTheNextStart)
{
    struct Case {
        Moment moment;
        std::size_t at;
        ops::RecoveryResult::Outcome outcome;
        bool done;
    };
    const Case cases[] = {
        {Moment::Made, 0, ops::RecoveryResult::Outcome::RunUndone, false},
        {Moment::Made, 1, ops::RecoveryResult::Outcome::RunUndone, false},
        // The last file renamed: the run is whole.
        {Moment::Made, 2, ops::RecoveryResult::Outcome::RunFinished, true},
        {Moment::OldFileHandled, 1, ops::RecoveryResult::Outcome::RunFinished, true},
        {Moment::Finished, 0, ops::RecoveryResult::Outcome::RunFinished, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.moment)) + " at " + std::to_string(c.at));
        clear();
        const std::map<std::string, Inode> was = inodes(before);
        run("a", "b", true, c.moment, c.at);
        EXPECT_EQ(journal().phase, Phase::Planned);

        const std::unique_ptr<WiredStore> later = restart();
        EXPECT_EQ(ops::recoverInterruptedRun(later->connection).outcome, c.outcome);
        EXPECT_EQ(files(), c.done ? renamed : before);
        EXPECT_EQ(c.done ? inodes(renamed) : inodes(before), c.done ? renamedInodes(was) : was);
        EXPECT_EQ(ops::recoverInterruptedRun(later->connection).outcome, ops::RecoveryResult::Outcome::Nothing);
        if (c.done) {
            // What the start finished, an undo takes back.
            EXPECT_EQ(ops::undoLastRun(later->scratch).kept, 0u);
            EXPECT_EQ(files(), before);
        }
    }
}

// Undo and recovery rename a file back only while the entry at its new name
// is still that file, and never over what took its old name: the rest
// stays, and is counted.
TEST_F(RenameWayTest, TakeBackLeavesWhatIsNoLongerTheRenamedFile)
{
    struct Case {
        const char *what;
        std::function<void(const TempDir &)> meanwhile;
        Files left;
    };
    const Case cases[] = {
        // Made before the renamed file goes, so that it cannot reuse its
        // inode number.
        {"new name replaced",
         [](const TempDir &d) {
             writeFile(d / "t", "new");
             std::filesystem::rename(d / "t", d / "b2.txt");
         },
         {{"a1.txt", "one"}, {"b2.txt", "new"}, {"a3.txt", "three"}, {"other.txt", "x"}}},
        {"old name taken",
         [](const TempDir &d) { writeFile(d / "a2.txt", "mine"); },
         {{"a1.txt", "one"}, {"a2.txt", "mine"}, {"b2.txt", "two"}, {"a3.txt", "three"}, {"other.txt", "x"}}},
    };
    for (const bool killed : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (killed ? ", recovery" : ", undo"));
            clear();
            run("a", "b", true, killed ? Moment::Finished : Moment::Never);
            c.meanwhile(dir);
            if (killed) {
                // Found not whole (b2 is not the file renamed, or a2 is
                // taken), the run is taken back as far as it can be.
                const std::unique_ptr<WiredStore> later = restart();
                EXPECT_EQ(ops::recoverInterruptedRun(later->connection).outcome,
                          ops::RecoveryResult::Outcome::RunUndone);
            } else {
                const ops::UndoResult undone = ops::undoLastRun(scratch);
                EXPECT_EQ(undone.kept, 1u);
                ASSERT_EQ(undone.keptFiles.size(), 1u);
                EXPECT_EQ(undone.keptFiles[0].newName, "b2.txt");
            }
            EXPECT_EQ(files(), c.left);
        }
}

// The user's stop (取消) takes every renamed file back: old names only.
TEST_F(RenameWayTest, CancelledRenameRunLeavesOldNamesOnly)
{
    struct Stopping : ops::Progress {
        bool update(const State &state) override { return state.filesDone < 2; }
    } progress;
    search("a", utf8);
    const std::map<std::string, Inode> was = inodes(before);
    const ops::ModifyResult r = ops::modifyListedFiles(connection, store::filetable::rowsOf(list), origin,
                                                       std::string("a"), std::string("b"), true, utf8, &progress);
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(inodes(before), was);
    EXPECT_FALSE(canUndo(connection));
}

} // namespace

namespace {

// A run journaled as the window starts it, on a folder of its own: a
// mounted image (btrfs, or exFAT through FUSE as a memory card), or a folder
// one of whose subfolders lies on such an image.
class RenameWayOnMountsTest : public ListedDirectoryFixture {
protected:
    using Files = std::map<std::string, std::string>;

    static Files filesIn(const std::string &folder)
    {
        Files out;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            if (!entry.is_directory() && !entry.is_symlink())
                out[entry.path().filename().string()] = readFile(entry.path().string());
        return out;
    }

    ops::ModifyResult runIn(const std::string &folder, const std::string &target, const std::string &replacement)
    {
        const ops::SearchResult found = searchAndRefresh(folder, target, utf8);
        EXPECT_EQ(found.outcome, ops::SearchResult::Outcome::Listed);
        const ops::ModifyResult r = ops::modifyListedFiles(connection, store::filetable::rowsOf(list), found.origin(),
                                                           target, replacement, true, utf8);
        refresh();
        return r;
    }

    // What the preview says of each listed file, made as the window makes
    // it before a run.
    std::vector<ops::Preview::Result> foretold(const std::string &folder, const std::string &target,
                                               const std::string &replacement)
    {
        const ops::SearchResult found = searchAndRefresh(folder, target, utf8);
        const store::filetable::ListedRows rows(list);
        const ops::Preview preview(rows, found.origin(), target, replacement, true, utf8);
        std::vector<ops::Preview::Result> out;
        for (std::size_t i = 0; i < preview.size(); ++i)
            out.push_back(preview.result(i));
        return out;
    }

    std::vector<std::optional<Method>> methods() const
    {
        store::Connection reader(db.path());
        std::vector<std::optional<Method>> out;
        for (const store::RunJournal::File &file : journaledRun(store::RunJournal(reader)).files)
            out.push_back(file.method);
        return out;
    }
};

// On btrfs the run renames, as on ext4 and tmpfs; on a card it copies and
// deletes, as its preview said. Either way an undo gives every file its old
// name and content back: on the card by copying each back, as no rename or
// link can there.
TEST_F(RenameWayOnMountsTest, TickedRunAndItsUndoOnBtrfsAndOnACard)
{
    struct Case {
        MountedImage::Kind kind;
        Method method;
    };
    for (const Case c :
         {Case{MountedImage::Kind::Btrfs, Method::Rename}, Case{MountedImage::Kind::ExFat, Method::Copy}}) {
        SCOPED_TRACE(c.method == Method::Rename ? "btrfs" : "exFAT");
        MountedImage volume(c.kind);
        if (!volume.ready()) {
            std::cout << "skipped: " << volume.whyNot() << '\n';
            continue;
        }
        const Files before = {{"clip_1.mp4", "first"}, {"clip_2.mp4", std::string(3 << 20, 'c')}};
        for (const auto &[name, content] : before)
            writeFile(volume / name, content);

        const ops::Preview::Result said =
            c.method == Method::Rename ? ops::Preview::Result::Rename : ops::Preview::Result::Copy;
        EXPECT_EQ(foretold(volume.path(), "clip_", "take_"), std::vector<ops::Preview::Result>(2, said));
        ASSERT_EQ(runIn(volume.path(), "clip_", "take_").outcome, Outcome::Finished);
        EXPECT_EQ(filesIn(volume.path()), (Files{{"take_1.mp4", "first"}, {"take_2.mp4", std::string(3 << 20, 'c')}}));
        EXPECT_EQ(methods(), (std::vector<std::optional<Method>>(2, c.method)));

        const ops::UndoResult undone = ops::undoLastRun(scratch);
        EXPECT_EQ(undone.outcome, ops::UndoResult::Outcome::Undone);
        EXPECT_EQ(undone.kept, 0u);
        EXPECT_EQ(filesIn(volume.path()), before);
    }
}

// "clip_" to "card/clip_", where card is a folder on another file system:
// each file is copied there and its old name goes; an undo
// copies each back, with its permission bits (where the card keeps them)
// and modification time, and removes the copy on the card.
TEST_F(RenameWayOnMountsTest, MoveIntoAFolderOnAnotherFileSystemAndItsUndo)
{
    for (const MountedImage::Kind kind : {MountedImage::Kind::Btrfs, MountedImage::Kind::ExFat}) {
        SCOPED_TRACE(kind == MountedImage::Kind::Btrfs ? "btrfs" : "exFAT");
        MountedImage card(kind);
        if (!card.ready()) {
            std::cout << "skipped: " << card.whyNot() << '\n';
            continue;
        }
        TempDir folder;
        // The folder reaches the card through a name of its own.
        ASSERT_EQ(::symlink(card.path().c_str(), (folder / "card").c_str()), 0);
        const Files before = {{"clip_1.mp4", "first"}, {"clip_2.mp4", "second"}};
        for (const auto &[name, content] : before)
            writeFile(folder / name, content);
        ASSERT_EQ(::chmod((folder / "clip_1.mp4").c_str(), 0640), 0);
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "clip_1.mp4").c_str(), times, 0), 0);

        ASSERT_EQ(runIn(folder.path(), "clip_", "card/clip_").outcome, Outcome::Finished);
        EXPECT_EQ(filesIn(folder.path()), Files{});
        EXPECT_EQ(filesIn(card.path()), before);
        EXPECT_EQ(methods(), (std::vector<std::optional<Method>>(2, Method::Copy)));

        const ops::UndoResult undone = ops::undoLastRun(scratch);
        EXPECT_EQ(undone.kept, 0u);
        EXPECT_EQ(filesIn(folder.path()), before);
        EXPECT_EQ(filesIn(card.path()), Files{});
        struct stat st;
        ASSERT_EQ(::stat((folder / "clip_1.mp4").c_str(), &st), 0);
        // exFAT keeps no permission bits for the copy to bring back.
        if (kind == MountedImage::Kind::Btrfs) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    }
}

} // namespace
