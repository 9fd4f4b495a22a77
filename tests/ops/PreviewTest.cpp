#include "OpsFixture.h"

#include "ops/ListOrigin.h"
#include "ops/Modify.h"
#include "ops/Preview.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace opstest;
using Outcome = ops::ModifyResult::Outcome;
using Result = ops::Preview::Result;

namespace {

class PreviewTest : public ListedDirectoryFixture {
protected:
    // `names` listed in this order from the test's directory, as a search of
    // it leaves the list; only those named in `files` exist there.
    void listFiles(const std::vector<std::string> &names, const std::vector<std::string> &files)
    {
        for (const std::string &n : files)
            writeFile(dir / n, "content of " + n);
        db.exec("DELETE FROM Kelvara");
        db.addRows(names, true);
        refresh();
        origin = {dir.path(), ops::fingerprintOf(store::filetable::rowsOf(list))};
    }
    std::unique_ptr<ops::Preview> preview(const std::string &target, const std::string &replacement, bool deleteOld)
    {
        rows_ = std::make_unique<store::filetable::ListedRows>(list);
        return std::make_unique<ops::Preview>(*rows_, origin, target, replacement, deleteOld, utf8);
    }
    std::unique_ptr<store::filetable::ListedRows> rows_;

    static std::vector<Result> results(const ops::Preview &p)
    {
        std::vector<Result> out;
        for (std::size_t i = 0; i < p.size(); ++i)
            out.push_back(p.result(i));
        return out;
    }

    // The rows and the files as they are, to show that a preview changed
    // neither.
    struct Snapshot {
        std::set<std::string> files;
        std::vector<std::string> listed;
        int current;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot() { return {dir.names(), listedNames(), list.recNo()}; }

    // The run the preview foretells, made for real: it must end as foretold,
    // its cursor on the row the preview stops at.
    void expectRunAsForetold(const ops::Preview &p, const std::string &target, const std::string &replacement,
                             bool deleteOld)
    {
        const ops::ModifyResult ran =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, target, replacement, deleteOld, utf8);
        EXPECT_EQ(ran.outcome, p.outcome().outcome);
        EXPECT_EQ(ran.code, p.outcome().code);
        if (p.stopRow() && ran.outcome == ops::ModifyResult::Outcome::CopyFailed) {
            EXPECT_EQ(ran.failedRow, keyAt(int(*p.stopRow())));
        }
    }
};

TEST_F(PreviewTest, PlainRunCopiesEveryRowAndChangesNothing)
{
    listFiles({"a1.txt", "A2.txt", "xa.txt"}, {"a1.txt", "A2.txt", "xa.txt"});
    list.moveTo(2);
    const Snapshot before = snapshot();
    const auto p = preview("a", "b", false);
    EXPECT_EQ(snapshot(), before);

    ASSERT_EQ(p->size(), 3u);
    EXPECT_EQ(p->oldName(1), "A2.txt");
    EXPECT_EQ(p->newName(1), "b2.txt");
    EXPECT_EQ(p->newName(2), "xb.txt");
    EXPECT_EQ(results(*p), (std::vector<Result>{Result::Copy, Result::Copy, Result::Copy}));
    EXPECT_EQ(p->outcome().outcome, Outcome::Finished);
    EXPECT_FALSE(p->stopRow());
    expectRunAsForetold(*p, "a", "b", false);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a1.txt", "A2.txt", "xa.txt", "b1.txt", "b2.txt", "xb.txt"}));
}

// Ticked: a rename where a link can be made; a copy for a read-only file,
// whose old file stays (its delete would be refused), and for a symbolic
// link (the copy copies what it leads to).
TEST_F(PreviewTest, TickedRunRenamesWhereALinkCanBeMade)
{
    listFiles({"a1.txt", "a2.txt", "a3.txt"}, {"a1.txt", "a2.txt", "target"});
    ASSERT_EQ(::chmod((dir / "a2.txt").c_str(), 0444), 0);
    ASSERT_EQ(::symlink("target", (dir / "a3.txt").c_str()), 0);
    const Snapshot before = snapshot();
    const auto p = preview("a", "b", true);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(results(*p), (std::vector<Result>{Result::Rename, Result::CopyKeepsOld, Result::Copy}));
    expectRunAsForetold(*p, "a", "b", true);
    EXPECT_EQ(linkCount(dir / "b1.txt"), 1u); // renamed: the old name went
    EXPECT_TRUE(exists(dir / "a2.txt"));      // read-only: copied, and it stays
}

// Where the run would stop, the preview says so at that row with the run's
// own code; a run stopped by its checks or its look makes nothing, so every
// other row is "not done".
TEST_F(PreviewTest, StopsWhereTheRunStopsWithItsCode)
{
    struct Case {
        const char *what;
        std::vector<std::string> listed, files;
        std::size_t row;
        std::uint32_t code;
        // A row after it that the run would refuse too.
        std::optional<std::size_t> alsoRefused;
    };
    const std::vector<Case> cases = {
        {"new name taken by an unrelated file", {"a1", "a2", "a3"}, {"a1", "a2", "a3", "b2"}, 1, 80, {}},
        // "bb" has no "a": its new name is itself.
        {"new name is another listed file", {"a1", "ab", "bb"}, {"a1", "ab", "bb"}, 1, 80, 2},
        {"new name is the old file itself", {"a1", "x2", "a3"}, {"a1", "x2", "a3"}, 1, 32, {}},
        {"old name is no bare name", {"a1", "a2", "sub/a3"}, {"a1", "a2"}, 2, 123, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        listFiles(c.listed, c.files);
        const Snapshot before = snapshot();
        const auto p = preview("a", "b", true);
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(p->stopRow(), c.row);
        EXPECT_EQ(p->outcome().outcome, Outcome::CopyFailed);
        EXPECT_EQ(p->outcome().code, c.code);
        for (std::size_t i = 0; i < p->size(); ++i)
            EXPECT_EQ(p->result(i), i == c.row           ? Result::Stop
                                    : i == c.alsoRefused ? Result::Refused
                                                         : Result::NotDone)
                << "row " << i;
        expectRunAsForetold(*p, "a", "b", true);
        EXPECT_EQ(dir.names(), before.files);
    }
}

// `directory` as a folder this process cannot make names in: for root,
// whom no permission bit stops, a read-only bind mount of it (skipped where
// none can be made); for anyone else, its write bits taken away.
class ReadOnlyView {
public:
    explicit ReadOnlyView(const std::string &directory) : directory_(directory)
    {
        if (::geteuid() != 0) {
            path_ = directory;
            chmodded_ = ::chmod(directory.c_str(), 0555) == 0;
            return;
        }
        if (::mount(directory.c_str(), view_.path().c_str(), nullptr, MS_BIND, nullptr) != 0)
            return;
        mounted_ = true;
        if (::mount(nullptr, view_.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
            path_ = view_.path();
    }
    ~ReadOnlyView()
    {
        if (mounted_)
            ::umount2(view_.path().c_str(), MNT_DETACH);
        if (chmodded_)
            ::chmod(directory_.c_str(), 0755);
    }
    ReadOnlyView(const ReadOnlyView &) = delete;
    ReadOnlyView &operator=(const ReadOnlyView &) = delete;
    // Empty where no such folder could be made.
    const std::string &path() const { return path_; }

private:
    std::string directory_;
    TempDir view_;
    std::string path_;
    bool mounted_ = false, chmodded_ = false;
};

// What the run will refuse, foretold from the run's own checks before
// anything changes: the row it stops at, its code, and what it does to the
// rows before (made only where the refusal comes while making) and after
// (nothing). The run then ends as foretold.
TEST_F(PreviewTest, ForetellsEveryRefusalTheRunWillMeet)
{
    const std::string tooLong = "a2" + std::string(250, 'x'); // fits; given "bbbbbb" for "a" it does not
    struct Case {
        const char *what;
        std::vector<std::string> listed, files, folders;
        bool readOnly;
        std::size_t row;
        std::uint32_t code;
        std::vector<Result> results;
    };
    const std::vector<Case> cases = {
        {"a folder the run cannot write in",
         {"a1", "a2"},
         {"a1", "a2"},
         {},
         true,
         0,
         5,
         {Result::Stop, Result::Refused}},
        {"a new name longer than the file system allows",
         {"a1", tooLong, "a3"},
         {"a1", tooLong, "a3"},
         {},
         false,
         1,
         206,
         {Result::NotDone, Result::Stop, Result::NotDone}},
        {"a folder in the list",
         {"a1", "a2", "a3"},
         {"a1", "a3"},
         {"a2"},
         false,
         1,
         5,
         {Result::MadeOnly, Result::Stop, Result::NotDone}},
        {"a clash with another listed name (whose own new name is itself)",
         {"a1", "bbbbbb1"},
         {"a1", "bbbbbb1"},
         {},
         false,
         0,
         80,
         {Result::Stop, Result::Refused}},
    };
    bool unwritable = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        for (const std::string &folder : c.folders)
            std::filesystem::create_directory(dir / folder);
        listFiles(c.listed, c.files);
        std::optional<ReadOnlyView> view;
        if (c.readOnly) {
            view.emplace(dir.path());
            if (view->path().empty()) {
                unwritable = false;
                continue;
            }
            origin.directory = view->path();
        }
        const Snapshot before = snapshot();
        const auto p = preview("a", "bbbbbb", true);
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(p->stopRow(), c.row);
        EXPECT_EQ(p->outcome().code, c.code);
        EXPECT_EQ(results(*p), c.results);
        expectRunAsForetold(*p, "a", "bbbbbb", true);
        const bool madeBefore = c.results.front() == Result::MadeOnly;
        EXPECT_EQ(exists(dir / "bbbbbb1"), madeBefore || c.files.back() == "bbbbbb1");
        EXPECT_TRUE(exists(dir / "a1"));
    }
    if (!unwritable)
        GTEST_SKIP() << "the other cases passed; no read-only folder can be made here (a bind mount needs "
                        "mount rights)";
}

// A folder gone since its search stops the run at the first row with the
// error of its opening, after a new name that is another listed file's,
// which the run finds first without the folder.
TEST_F(PreviewTest, FolderGoneStopsAtTheFirstRowAfterTheListsOwnClashes)
{
    struct Case {
        const char *what;
        std::vector<std::string> listed;
        std::size_t row;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"no clash", {"a1", "a2"}, 0, 2},
        {"a new name is another listed file", {"a1", "ab", "bb"}, 1, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        listFiles(c.listed, c.listed);
        std::filesystem::remove_all(dir.path());
        const auto p = preview("a", "b", true);
        ASSERT_EQ(p->stopRow(), c.row);
        EXPECT_EQ(p->outcome().code, c.code);
        expectRunAsForetold(*p, "a", "b", true);
        EXPECT_FALSE(exists(dir.path()));
    }
    std::filesystem::create_directory(dir.path());
}

// A file that is gone, or a directory, fails only when its new name is
// made: the rows before it are made (a link keeps its old name then), the
// rows after it are not.
TEST_F(PreviewTest, StopsWhileMakingWithTheRowsBeforeItMade)
{
    for (const bool deleteOld : {false, true}) {
        for (const bool missing : {true, false}) {
            SCOPED_TRACE(std::string(deleteOld ? "ticked, " : "unticked, ") + (missing ? "gone" : "a directory"));
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directory(dir.path());
            listFiles({"a1", "a2", "a3"}, {"a1", "a3"});
            if (!missing)
                std::filesystem::create_directory(dir / "a2");
            const auto p = preview("a", "b", deleteOld);
            ASSERT_EQ(p->stopRow(), 1u);
            EXPECT_EQ(p->outcome().code, missing ? 2u : 5u);
            const Result made = deleteOld ? Result::MadeOnly : Result::Copy;
            EXPECT_EQ(results(*p), (std::vector<Result>{made, Result::Stop, Result::NotDone}));
            expectRunAsForetold(*p, "a", "b", deleteOld);
            EXPECT_TRUE(exists(dir / "a1"));
            EXPECT_TRUE(exists(dir / "b1"));
            EXPECT_FALSE(exists(dir / "b3"));
        }
    }
}

// The checks before the plan: a list of no known directory, and a box the
// code page cannot represent, stop at the first row.
TEST_F(PreviewTest, ChecksBeforeThePlanStopAtTheFirstRow)
{
    listFiles({"a1", "a2"}, {"a1", "a2"});
    ops::ListOrigin elsewhere = origin;
    elsewhere.fingerprint ^= 1;
    const store::filetable::ListedRows rows(list);
    const ops::Preview unknown(rows, elsewhere, std::string("a"), std::string("b"), false, utf8);
    EXPECT_EQ(unknown.outcome().outcome, Outcome::UnknownDirectory);
    EXPECT_EQ(results(unknown), (std::vector<Result>{Result::Stop, Result::NotDone}));
    EXPECT_EQ(unknown.newName(1), "b2");

    const ops::Preview unrepresentable(rows, origin, std::string("a"), std::nullopt, false, utf8);
    EXPECT_EQ(unrepresentable.outcome().outcome, Outcome::CopyFailed);
    EXPECT_EQ(unrepresentable.outcome().code, 123u);
    EXPECT_EQ(unrepresentable.stopRow(), 0u);
    EXPECT_EQ(unrepresentable.newName(0), std::nullopt);
    EXPECT_EQ(unrepresentable.oldName(1), "a2");
}

// Every row says what the run would refuse of it, not only the row it stops
// at: a taken new name (named with what holds it), a listed folder, a name
// too long, whatever comes before them.
TEST_F(PreviewTest, EveryRowShowsItsOwnRefusal)
{
    const std::string tooLong = "a5" + std::string(250, 'x');
    listFiles({"a1", "a2", "a3", "a4", tooLong}, {"a1", "a2", "a4", tooLong, "bbbbbb2"});
    std::filesystem::create_directory(dir / "a3");
    const auto p = preview("a", "bbbbbb", true);
    EXPECT_EQ(results(*p),
              (std::vector<Result>{Result::NotDone, Result::Stop, Result::Refused, Result::NotDone, Result::Refused}));
    ASSERT_EQ(p->stopRow(), 1u);
    const std::optional<ops::ModifyResult> taken = p->refusal(1);
    ASSERT_TRUE(taken && taken->failedNames);
    EXPECT_EQ(taken->code, 80u);
    EXPECT_EQ(taken->failedNames->otherIs, ops::ModifyResult::FailedNames::Other::Exists);
    EXPECT_EQ(taken->failedNames->other, "bbbbbb2");
    EXPECT_EQ(p->refusal(2)->code, 5u);
    EXPECT_EQ(p->refusal(4)->code, 206u);
    EXPECT_FALSE(p->refusal(0));
    EXPECT_FALSE(p->refusal(3));
    const ops::Preview::Tally tally = p->tally();
    EXPECT_EQ(tally.stop, 1u);
    EXPECT_EQ(tally.refused, 2u);
    EXPECT_EQ(tally.notDone, 2u);
    expectRunAsForetold(*p, "a", "bbbbbb", true);
}

// Rows left out are left out of the run: its clashes, its stop row and what
// it does to each row are worked out again for the rows left in, as the run
// on that list ends.
TEST_F(PreviewTest, FollowsTheRowsLeftIn)
{
    // a2's new name is taken; A1 and a1 are both to become b1. The run finds
    // the list's own clashes first, and stops at A1.
    listFiles({"a1", "a2", "A1", "a3"}, {"a1", "a2", "A1", "a3", "b2"});
    const auto p = preview("a", "b", false);
    ASSERT_EQ(p->stopRow(), 2u);
    EXPECT_EQ(results(*p), (std::vector<Result>{Result::NotDone, Result::Refused, Result::Stop, Result::NotDone}));
    EXPECT_EQ(p->refusal(2)->failedNames->otherIs, ops::ModifyResult::FailedNames::Other::AlsoBecomes);
    EXPECT_EQ(p->refusal(2)->failedNames->other, "a1");

    struct Case {
        const char *what;
        std::vector<std::size_t> leftOut;
        std::optional<std::size_t> stop;
        std::vector<Result> results;
    };
    const Case cases[] = {
        {"the clash's other row out: the taken name is next",
         {0},
         1,
         {Result::LeftOut, Result::Stop, Result::NotDone, Result::NotDone}},
        {"the clash out", {2}, 1, {Result::NotDone, Result::Stop, Result::LeftOut, Result::NotDone}},
        {"both out", {0, 1}, {}, {Result::LeftOut, Result::LeftOut, Result::Copy, Result::Copy}},
        {"every row in again", {}, 2, {Result::NotDone, Result::Refused, Result::Stop, Result::NotDone}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        p->leaveOut(c.leftOut);
        EXPECT_EQ(p->leftOut(), c.leftOut);
        EXPECT_EQ(p->tickedCount(), 4 - c.leftOut.size());
        EXPECT_EQ(p->stopRow(), c.stop);
        EXPECT_EQ(results(*p), c.results);
        EXPECT_EQ(p->tally().leftOut, c.leftOut.size());
    }

    // Nothing left in: nothing to run.
    p->leaveOut({0, 1, 2, 3});
    EXPECT_EQ(p->outcome().outcome, Outcome::NothingListed);
    EXPECT_FALSE(p->stopRow());

    // The list without a1, run for real, ends as foretold for it: at a2.
    const std::vector<std::size_t> out{0};
    p->leaveOut(out);
    const ops::ModifyResult foretold = p->outcome();
    const std::optional<qint64> stopKey = p->refusal(1)->failedRow;
    EXPECT_EQ(stopKey, keyAt(1));
    origin = ops::leaveOut(connection, store::filetable::rowsOf(list), origin, out);
    refresh();
    ASSERT_EQ(listedNames(), (std::vector<std::string>{"a2", "A1", "a3"}));
    const ops::ModifyResult ran =
        ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", false, utf8);
    EXPECT_EQ(ran.outcome, foretold.outcome);
    EXPECT_EQ(ran.code, foretold.code);
    EXPECT_EQ(ran.failedRow, stopKey);
}

TEST_F(PreviewTest, ClosedOrEmptyListHasNoRows)
{
    listFiles({}, {});
    EXPECT_EQ(preview("a", "b", false)->size(), 0u);
    list.close();
    const auto closed = preview("a", "b", false);
    EXPECT_EQ(closed->size(), 0u);
    EXPECT_EQ(closed->outcome().outcome, Outcome::NothingListed);
}

} // namespace

namespace {

// chattr's +i or +a on a file for the scope, where the file system and the
// process's rights allow it.
class Sealed {
public:
    Sealed(const std::string &path, int flag) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), flag_(flag)
    {
        int flags = 0;
        sealed_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0
                  && (flags |= flag_, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
    }
    ~Sealed()
    {
        int flags = 0;
        if (sealed_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~flag_;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    Sealed(const Sealed &) = delete;
    Sealed &operator=(const Sealed &) = delete;
    bool sealed() const { return sealed_; }

private:
    int fd_;
    int flag_;
    bool sealed_ = false;
};

// An immutable or append-only file is what a read-only file is to a ticked
// run, on every way: the preview says it is copied and stays, and the run
// copies it, keeps it and counts it with 5.
TEST_F(PreviewTest, ImmutableOrAppendOnlyFileIsCopiedAndStaysOnEveryWay)
{
    struct Case {
        const char *what;
        int flag;
        Ways ways;
    };
    const Case cases[] = {
        {"immutable, rename way", FS_IMMUTABLE_FL, {}},
        {"immutable, link way", FS_IMMUTABLE_FL, kLinkWay},
        {"immutable, copy way", FS_IMMUTABLE_FL, kCopyWay},
        {"append-only, rename way", FS_APPEND_FL, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &name : dir.names())
            ::unlink((dir / name).c_str());
        listFiles({"a1.txt", "a2.txt"}, {"a1.txt", "a2.txt"});
        Sealed sealed(dir / "a1.txt", c.flag);
        if (!sealed.sealed())
            GTEST_SKIP() << "the file system or this process's rights allow no chattr flags here";
        WaysHook hook(c.ways);
        HookScope scope(&hook);
        const auto p = preview("a", "b", true);
        EXPECT_EQ(results(*p), (std::vector<Result>{Result::CopyKeepsOld, Result::Rename}));
        const ops::ModifyResult ran =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8);
        EXPECT_EQ(ran.outcome, Outcome::Finished);
        EXPECT_EQ(ran.oldFilesKept, 1);
        EXPECT_EQ(ran.keptCode, 5u);
        EXPECT_EQ(readFile(dir / "a1.txt"), "content of a1.txt");
        EXPECT_EQ(readFile(dir / "b1.txt"), "content of a1.txt");
        EXPECT_FALSE(exists(dir / "a2.txt"));
    }
}

// A folder mounted from the same disk (a bind mount) as where "/" in the new
// name leads: no rename or link crosses into it, so the preview says copy,
// and the run copies.
TEST_F(PreviewTest, FolderMountedFromTheSameDiskIsCopiedInto)
{
    TempDir elsewhere;
    listFiles({"a1.txt"}, {"a1.txt"});
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    if (::mount(elsewhere.path().c_str(), (dir / "sub").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount needs mount rights";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir / "sub"};
    struct stat folder, here;
    ASSERT_EQ(::stat((dir / "sub").c_str(), &folder), 0);
    ASSERT_EQ(::stat(dir.path().c_str(), &here), 0);
    if (folder.st_dev != here.st_dev)
        GTEST_SKIP() << "the two temporary folders lie on different file systems here";
    const auto p = preview("a", "sub/a", true);
    EXPECT_EQ(results(*p), (std::vector<Result>{Result::Copy}));
    expectRunAsForetold(*p, "a", "sub/a", true);
    EXPECT_EQ(readFile(elsewhere / "a1.txt"), "content of a1.txt");
    EXPECT_FALSE(exists(dir / "a1.txt"));
}

} // namespace
