#include "OpsFixture.h"
#include "DiskFull.h"

#include "MountedImage.h"
#include "SharedExtents.h"

#include "ops/Modify.h"
#include "ops/NameRules.h"
#include "ops/Progress.h"
#include "ops/RunObserver.h"
#include "platform/FaultHook.h"
#include "platform/FileError.h"
#include "platform/FileStamp.h"
#include "store/DataError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace opstest;
using Outcome = ops::ModifyResult::Outcome;
using platform::CodePage;

namespace {

// Whether the file system of `directory` has the rename that never
// replaces, asked of it directly, not of the code under test.
bool renamesHere(const std::string &directory)
{
    const std::string from = directory + "/.probe-from", to = directory + "/.probe-to";
    writeFile(from, "");
    const bool renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    ::unlink(from.c_str());
    ::unlink(to.c_str());
    return renamed;
}

} // namespace

namespace {

class ModifyTest : public ListedDirectoryFixture {
protected:
    // Files named `names`, each holding its own name as content.
    void make(const std::vector<std::string> &names)
    {
        for (const std::string &n : names)
            writeFile(dir / n, "content of " + n);
    }

    // The list holding `names` in this order, as a search that met them in
    // this order leaves it (the file system's own order cannot be chosen).
    void listInOrder(const std::vector<std::string> &names)
    {
        db.addRows(names, true);
        refresh();
        directory = dir.path();
    }

    // Only `names` listed, in this order, from `folder`.
    void listOnly(const std::string &folder, const std::vector<std::string> &names)
    {
        db.exec("DELETE FROM Kelvara");
        listInOrder(names);
        directory = folder;
    }

    ops::ModifyResult run(const std::string &target, const std::string &replacement, bool deleteOld, const CodePage &cp)
    {
        return ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, target, replacement, deleteOld,
                                cp);
    }

    std::set<std::string> files() const { return dir.names(); }
    std::string content(const std::string &name) const { return readFile(dir / name); }

    static std::vector<std::pair<std::string, bool>> allEnabled(const std::vector<std::string> &names)
    {
        std::vector<std::pair<std::string, bool>> out;
        for (const std::string &n : names)
            out.emplace_back(n, true);
        return out;
    }
};

// The checks come in order and stop the run before anything happens: an
// empty target even when the replacement is empty too.
TEST_F(ModifyTest, ChecksStopTheRunInTheirOrder)
{
    make({"a1.txt"});
    search("a", utf8);
    const Rows rows = db.rows();
    const std::set<std::string> before = files();
    struct Case {
        std::string target, replacement;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"", "", Outcome::EmptyTarget},
        {"", "b", Outcome::EmptyTarget},
        {"a", "", Outcome::EmptyReplacement},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.target, c.replacement, true, utf8).outcome, c.expected)
            << "[" << c.target << "] [" << c.replacement << "]";
        EXPECT_EQ(files(), before);
        EXPECT_EQ(db.rows(), rows);
    }
    EXPECT_EQ(list.recordCount(), 1);
}

TEST_F(ModifyTest, ClosedOrEmptyListDoesNothing)
{
    make({"a1.txt"});
    directory = dir.path();
    EXPECT_FALSE(list.active());
    EXPECT_EQ(run("a", "b", true, utf8).outcome, Outcome::NothingListed);
    db.addRows({"a1.txt"}, false);
    refresh();
    ASSERT_EQ(list.recordCount(), 0);
    EXPECT_EQ(run("a", "b", true, utf8).outcome, Outcome::NothingListed);
    EXPECT_EQ(files(), std::set<std::string>{"a1.txt"});
    EXPECT_EQ(db.rows(), (Rows{{"a1.txt", false}}));
    EXPECT_TRUE(messages.log.isEmpty());
}

// A list without the name column names no file: nothing to do.
TEST_F(ModifyTest, ListWithoutTheNameColumnDoesNothing)
{
    make({"a1.txt"});
    directory = dir.path();
    db.addRows({"a1.txt"}, true);
    ASSERT_TRUE(reopen(list, QStringLiteral("Select FileIndex, FileEnable From Kelvara")));
    ASSERT_EQ(list.recordCount(), 1);
    EXPECT_EQ(run("a", "b", true, utf8).outcome, Outcome::NothingListed);
    EXPECT_EQ(files(), std::set<std::string>{"a1.txt"});
    EXPECT_EQ(db.rows(), (Rows{{"a1.txt", true}}));
    EXPECT_TRUE(messages.log.isEmpty());
}

struct RenameCase {
    const char *label;
    std::string name, target, replacement, expected;
};

void PrintTo(const RenameCase &c, std::ostream *os)
{
    *os << c.label;
}

class ModifyWorkedExamplesTest : public ModifyTest, public ::testing::WithParamInterface<RenameCase> {};

// The copy keeps the old file (no delete asked) and holds its content.
TEST_P(ModifyWorkedExamplesTest, CopiesToTheNewName)
{
    const RenameCase &c = GetParam();
    make({c.name});
    search(c.target, gbkPage);
    ASSERT_EQ(listedNames(), std::vector<std::string>{c.name});
    const ops::ModifyResult r = run(c.target, c.replacement, false, gbkPage);
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(files(), (std::set<std::string>{c.name, c.expected}));
    EXPECT_EQ(content(c.expected), "content of " + c.name);
    EXPECT_EQ(db.rows(), (Rows{{c.name, false}}));
}

INSTANTIATE_TEST_SUITE_P(
    Gbk, ModifyWorkedExamplesTest,
    ::testing::Values(RenameCase{"Overlapping", "aaa", "aa", "b", "ba"},
                      RenameCase{"Growing", "abcabc", "b", "bb", "abbcabbc"},
                      RenameCase{"UpperTarget", "Photo_abc.JPG", "ABC", "x", "Photo_x.JPG"},
                      RenameCase{"CaseKept", "AbcABC.txt", "b", "X", "AXcAXC.txt"},
                      RenameCase{"Extension", "x.TXT", ".txt", ".bak", "x.bak"},
                      RenameCase{"Chinese", gbk("报告2008.doc"), "2008", "2009", gbk("报告2009.doc")},
                      RenameCase{"TrailByteSkipped", gbk("a癮A.txt"), "a", "b", gbk("b癮b.txt")},
                      RenameCase{"CaseOnlyOnCaseSensitiveFileSystem", "abc.txt", "abc", "ABC", "ABC.txt"}),
    [](const ::testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.label); });

TEST_F(ModifyTest, DeleteOldLeavesOnlyTheNewFileAndEmptiesTheList)
{
    const std::string oldName = gbk("报告2008.doc"), newName = gbk("报告2009.doc");
    make({oldName, "unrelated.doc"});
    search("2008", gbkPage);
    EXPECT_EQ(run("2008", "2009", true, gbkPage).outcome, Outcome::Finished);
    EXPECT_EQ(files(), (std::set<std::string>{newName, "unrelated.doc"}));
    EXPECT_EQ(content(newName), "content of " + oldName);
    EXPECT_EQ(db.rows(), (Rows{{oldName, false}}));
    // The rows stay in the open list until it is reopened.
    EXPECT_EQ(list.recordCount(), 1);
    refresh();
    EXPECT_EQ(list.recordCount(), 0);
    EXPECT_TRUE(messages.log.isEmpty());
}

// 癮 is 0xB0 0x61: its trail byte is the letter a, which never starts an
// occurrence, so the new name is the old one and the copy must fail.
TEST_F(ModifyTest, NameWithoutOccurrenceStopsWithSameFile)
{
    const std::string name = gbk("癮.txt");
    ASSERT_EQ(name.substr(0, 2), std::string("\xB0\x61"));
    make({name});
    listInOrder({name}); // the search no longer lists it for a
    const ops::ModifyResult r = run("a", "b", true, gbkPage);
    EXPECT_TRUE(stoppedWith(r, 32u));
    EXPECT_EQ(files(), std::set<std::string>{name});
    EXPECT_EQ(content(name), "content of " + name);
    EXPECT_EQ(db.rows(), (Rows{{name, true}}));
}

// A new name that is the old name spelt otherwise is the old file's own
// entry, not a further name of it: the run stops with 32, and with the box
// ticked nothing deletes the file's only name.
TEST_F(ModifyTest, OldNameSpeltOtherwiseStopsWithSameFile)
{
    make({"a1"});
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    listInOrder({"a1"});
    // A name through ".." climbs out of where the run may act (the "sub" on
    // its way could be a link to anywhere): it stops the run as a bad name.
    for (const auto &[replacement, code] :
         std::vector<std::pair<std::string, std::uint32_t>>{{"./a", 32u}, {"sub/../a", 123u}, {"/a", 32u}}) {
        SCOPED_TRACE(replacement);
        const ops::ModifyResult r = run("a", replacement, true, utf8);
        EXPECT_TRUE(stoppedWith(r, code));
        EXPECT_EQ(files(), (std::set<std::string>{"a1", "sub"}));
        EXPECT_EQ(content("a1"), "content of a1");
    }
}

// An unlisted file that bears a new name is not the run's to replace: the
// run stops at that row with 80 before anything is made, copied or linked.
TEST_F(ModifyTest, UnlistedFileAtANewNameIsKeptAndNothingIsMade)
{
    make({"xa.txt", "ya.txt"});
    writeFile(dir / "xb.txt", "unrelated");
    listInOrder({"ya.txt", "xa.txt"});
    const Rows rows = db.rows();
    for (const bool deleteOld : {false, true}) {
        SCOPED_TRACE(deleteOld);
        const ops::ModifyResult r = run("a", "b", deleteOld, utf8);
        EXPECT_TRUE(stoppedWith(r, 80u, "xa.txt"));
        EXPECT_EQ(files(), (std::set<std::string>{"xa.txt", "ya.txt", "xb.txt"}));
        EXPECT_EQ(content("xb.txt"), "unrelated");
        EXPECT_EQ(db.rows(), rows);
    }
}

// A read-only old file gives a read-only copy; a second run cannot replace
// it and stops there with 5, on that row.
TEST_F(ModifyTest, ReadOnlyCopyFromAnEarlierRunStopsTheNextRun)
{
    make({"a1", "a2"});
    ASSERT_EQ(chmod((dir / "a1").c_str(), 0444), 0);
    search("a", utf8);
    ASSERT_EQ(run("a", "b", false, utf8).outcome, Outcome::Finished);
    struct stat st;
    ASSERT_EQ(stat((dir / "b1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    search("a", utf8);
    const Rows rows = db.rows();
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_TRUE(stoppedWith(r, 5u, "a1"));
    EXPECT_EQ(db.rows(), rows);
    EXPECT_TRUE(exists(dir / "a1"));
    EXPECT_TRUE(exists(dir / "a2"));
}

// A listed directory stops the run with 5 at its row; the copies of the
// rows before it stay, the rows after it are not copied.
TEST_F(ModifyTest, ListedDirectoryStopsTheRunKeepingEarlierCopies)
{
    make({"a1", "a2", "a4"});
    ASSERT_EQ(mkdir((dir / "a3").c_str(), 0755), 0);
    listInOrder({"a1", "a2", "a3", "a4"});
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_TRUE(stoppedWith(r, 5u));
    EXPECT_EQ(r.failedRow, keyAt(2));
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "a2", "a3", "a4", "b1", "b2"}));
    EXPECT_EQ(db.rows(), allEnabled({"a1", "a2", "a3", "a4"}));
}

TEST_F(ModifyTest, ListedFifoStopsAtOnce)
{
    Watchdog watchdog;
    ASSERT_EQ(mkfifo((dir / "pipe_a").c_str(), 0644), 0);
    search("a", utf8);
    ASSERT_EQ(listedNames(), std::vector<std::string>{"pipe_a"});
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_TRUE(stoppedWith(r, 5u));
    EXPECT_EQ(files(), std::set<std::string>{"pipe_a"});
}

// A replacement with a separator makes the new name a path below the listed
// directory, not below the working directory.
TEST_F(ModifyTest, ReplacementWithSeparatorCopiesIntoASubdirectory)
{
    make({"a_x.txt"});
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    search("a_", utf8);
    TempDir elsewhere;
    ASSERT_EQ(mkdir((elsewhere / "sub").c_str(), 0755), 0);
    WorkingDirectory cwd;
    cwd.moveTo(elsewhere.path());
    EXPECT_EQ(run("a_", "sub/", true, utf8).outcome, Outcome::Finished);
    EXPECT_EQ(readFile(dir / "sub/x.txt"), "content of a_x.txt");
    EXPECT_FALSE(exists(dir / "a_x.txt"));
    EXPECT_TRUE(elsewhere.names() == std::set<std::string>{"sub"});
    EXPECT_FALSE(exists(elsewhere / "sub/x.txt"));
}

// A disk that fills up during the copy that replaces an identical copy of
// an earlier run: no partial file under the new name, the copy it would
// have replaced intact (the very file), no temporary file left.
TEST_F(ModifyTest, CopyFailingForLackOfSpaceLeavesNoTrace)
{
    DiskFull hook;
    writeFile(dir / "a1", std::string(3 << 20, 'z'));
    writeFile(dir / "b1", std::string(3 << 20, 'z'));
    const ino_t earlier = inode(dir / "b1");
    search("a", utf8);
    HookScope scope(&hook);
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_TRUE(stoppedWith(r, 112u));
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "b1"}));
    EXPECT_EQ(inode(dir / "b1"), earlier);
    EXPECT_EQ(content("b1"), std::string(3 << 20, 'z'));
    EXPECT_EQ(db.rows(), (Rows{{"a1", true}}));
}

// A run whose copies would overwrite a listed file copies nothing and stops
// at the first such row with 80.
struct CollisionCase {
    const char *label;
    std::vector<std::string> names;
    std::string searchTarget, target, replacement;
    std::string offending;
};

void PrintTo(const CollisionCase &c, std::ostream *os)
{
    *os << c.label;
}

class ModifyCollisionTest : public ModifyTest, public ::testing::WithParamInterface<CollisionCase> {};

TEST_P(ModifyCollisionTest, StopsBeforeAnyCopy)
{
    const CollisionCase &c = GetParam();
    make(c.names);
    search(c.searchTarget, utf8);
    const Rows rows = db.rows();
    const std::set<std::string> before = files();
    const ops::ModifyResult r = run(c.target, c.replacement, true, utf8);
    EXPECT_TRUE(stoppedWith(r, 80u, c.offending));
    EXPECT_EQ(files(), before);
    for (const std::string &n : c.names)
        EXPECT_EQ(content(n), "content of " + n);
    EXPECT_EQ(db.rows(), rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyCollisionTest,
    ::testing::Values(
        CollisionCase{"ThreeBecomesTwo", {"v01", "v02", "v03"}, "v0", "3", "2", "v03"},
        CollisionCase{"TwoBecomesOne", {"v01", "v02", "v03"}, "v0", "2", "1", "v02"},
        CollisionCase{"ReplacementHoldsTheTarget", {"k.dat", "kk.dat"}, "k", "k", "kk", "k.dat"},
        CollisionCase{"NewNameIsAnotherListedNameInOtherCase", {"a.txt", "A.txt"}, "a", "a", "A", "a.txt"},
        // Another spelling of a listed file's name is the same file.
        CollisionCase{"OtherSpellingOfAListedName", {"a", "ba"}, "a", "a", "./ba", "a"}),
    [](const ::testing::TestParamInfo<CollisionCase> &info) { return std::string(info.param.label); });

// A new name that is another listed file under a name of its own (a hard
// link here; on a file system that ignores letter case, "IMG_1.jpg" for a
// listed "img_1.jpg") stops the run at that row before anything is made,
// whatever the order of the list.
TEST_F(ModifyTest, NewNameThatIsAnotherListedFileByIdentityStopsTheRun)
{
    for (const std::vector<std::string> &order : {std::vector<std::string>{"x1", "y1"}, {"y1", "x1"}}) {
        SCOPED_TRACE(order.front());
        const std::string sub = dir / order.front();
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        const auto at = [&](const std::string &name) { return sub + "/" + name; };
        for (const std::string &n : order)
            writeFile(at(n), "content of " + n);
        ASSERT_EQ(::link(at("y1").c_str(), at("x2").c_str()), 0);
        listOnly(sub, order);
        const Rows rows = db.rows();

        const ops::ModifyResult r = run("1", "2", true, utf8);
        EXPECT_TRUE(stoppedWith(r, 80u, "x1"));
        EXPECT_EQ(readFile(at("x1")), "content of x1");
        EXPECT_EQ(readFile(at("y1")), "content of y1");
        EXPECT_EQ(readFile(at("x2")), "content of y1");
        struct stat link, file;
        ASSERT_EQ(::lstat(at("x2").c_str(), &link), 0);
        ASSERT_EQ(::lstat(at("y1").c_str(), &file), 0);
        EXPECT_EQ(link.st_ino, file.st_ino);
        // Listed first or not, y1 has no new name: the look came first.
        EXPECT_NE(::access(at("y2").c_str(), F_OK), 0);
        EXPECT_EQ(db.rows(), rows);
    }
}

// Two names that differ only in case both become one new name: the second
// in the list's order is the offending row.
TEST_F(ModifyTest, TwoNamesSharingOneNewNameCollide)
{
    make({"Abc.txt", "aBC.txt"});
    search("abc", utf8);
    ASSERT_EQ(list.recordCount(), 2);
    const std::string second = listedNames()[1];
    const ops::ModifyResult r = run("abc", "X", true, utf8);
    EXPECT_TRUE(stoppedWith(r, 80u));
    EXPECT_EQ(r.failedRow, keyAt(1));
    EXPECT_EQ(failedName(r), second);
    EXPECT_EQ(files(), (std::set<std::string>{"Abc.txt", "aBC.txt"}));
}

// Two spellings of one new name ("./b" and "././b") are one file: the
// second copy would replace the first.
TEST_F(ModifyTest, TwoSpellingsOfOneNewNameCollide)
{
    make({"ab", "aab"});
    search("a", utf8);
    ASSERT_EQ(list.recordCount(), 2);
    const ops::ModifyResult r = run("a", "./", true, utf8);
    EXPECT_TRUE(stoppedWith(r, 80u));
    EXPECT_EQ(r.failedRow, keyAt(1));
    EXPECT_EQ(files(), (std::set<std::string>{"ab", "aab"}));
}

// A NUL byte in a name would end the path early at the system call, and the
// copy (and the delete) would act on another file.
TEST_F(ModifyTest, NulByteInANameStopsWithBadName)
{
    make({"a1"});
    writeFile(dir / "b", "unrelated");
    search("a", utf8);
    ops::ModifyResult r = run("a", std::string("b\0c", 3), true, utf8);
    EXPECT_TRUE(stoppedWith(r, 123u));
    EXPECT_EQ(content("b"), "unrelated");
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "b"}));

    // A row altered from outside: "a1\0x" is no file, and a1 must not be
    // copied or deleted in its stead.
    db.exec("DELETE FROM Kelvara");
    listInOrder({std::string("a1\0x", 4)});
    r = run("a", "b", true, utf8);
    EXPECT_TRUE(stoppedWith(r, 123u));
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "b"}));
}

TEST_F(ModifyTest, SecondRunAfterAFinishedRunDoesNothing)
{
    make({"a1"});
    search("a", utf8);
    ASSERT_EQ(run("a", "b", true, utf8).outcome, Outcome::Finished);
    refresh();
    EXPECT_EQ(run("a", "b", true, utf8).outcome, Outcome::NothingListed);
    EXPECT_EQ(files(), std::set<std::string>{"b1"});
}

// Names are resolved against the directory the search listed: a file of the
// same name in the working directory is neither copied nor deleted.
TEST_F(ModifyTest, NamesResolveAgainstTheListedDirectory)
{
    make({"a1"});
    TempDir elsewhere;
    writeFile(elsewhere / "a1", "not listed");
    search("a", utf8);
    WorkingDirectory cwd;
    cwd.moveTo(elsewhere.path());
    EXPECT_EQ(run("a", "b", true, utf8).outcome, Outcome::Finished);
    EXPECT_EQ(elsewhere.names(), std::set<std::string>{"a1"});
    EXPECT_EQ(readFile(elsewhere / "a1"), "not listed");
    EXPECT_EQ(files(), std::set<std::string>{"b1"});
}

// A read-only old file is copied, not linked: the delete refuses it, and two
// names of one file would be left where the user sees a copy. It stays, is
// counted with 5, and its row is disabled all the same.
TEST_F(ModifyTest, ReadOnlyOldFileStaysButItsRowIsDisabled)
{
    make({"a1", "a2"});
    ASSERT_EQ(chmod((dir / "a1").c_str(), 0444), 0);
    const ino_t a2 = inode(dir / "a2");
    search("a", utf8);
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(r.oldFilesKept, 1);
    EXPECT_EQ(r.keptCode, 5u);
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "b1", "b2"}));
    EXPECT_EQ(content("b1"), "content of a1");
    EXPECT_NE(inode(dir / "b1"), inode(dir / "a1"));
    EXPECT_EQ(linkCount(dir / "a1"), 1u);
    EXPECT_EQ(inode(dir / "b2"), a2);
    for (const auto &[name, enabled] : db.rows())
        EXPECT_FALSE(enabled) << name;
}

// The same name listed twice is one file: made once and deleted once, and
// nothing stays behind to be counted.
TEST_F(ModifyTest, SameNameListedTwiceIsMadeOnceAndDeletedOnce)
{
    make({"a1"});
    listInOrder({"a1", "a1"});
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(r.oldFilesKept, 0);
    EXPECT_EQ(files(), std::set<std::string>{"b1"});
    EXPECT_EQ(db.rows(), (Rows{{"a1", false}, {"a1", false}}));
}

// A copy failing at the first, a middle or the last file with each error of
// the table: the run stops there with the matching code; the copies before
// it exist, nothing is deleted, no row changes. Pressing the button again
// starts over from the first row and, the fault gone, finishes the job: it
// replaces the identical copies of the stopped run and links the rest.
// (No link can be made while the fault is there: the run copies, as between
// two file systems.)
class FailAtCopy : public WaysHook {
public:
    FailAtCopy(int n, std::error_code error) : WaysHook(kCopyWay), n_(n), error_(error) {}
    std::error_code beforeCopy(const std::string &, const std::string &) override
    {
        return ++calls_ == n_ ? error_ : std::error_code();
    }
    int calls_ = 0;

private:
    int n_;
    std::error_code error_;
};

TEST_F(ModifyTest, CopyFailingAtTheNthFileStopsWithItsCodeAndTheNextRunFinishes)
{
    using platform::FileError;
    const auto os = [](int e) { return std::error_code(e, std::generic_category()); };
    const std::vector<std::pair<std::error_code, std::uint32_t>> table = {
        {os(ENOENT), 2},
        {os(ENOTDIR), 3},
        {os(EMFILE), 4},
        {os(EACCES), 5},
        {os(EPERM), 5},
        {os(EROFS), 5},
        {os(EISDIR), 5},
        {FileError::NotRegularFile, 5},
        {FileError::ReadOnlyTarget, 5},
        {FileError::SameFile, 32},
        {os(EEXIST), 80},
        {os(ENOSPC), 112},
        {os(EDQUOT), 112},
        {os(EINVAL), 123},
        {os(EILSEQ), 123},
        {os(ENAMETOOLONG), 206},
        {os(EIO), 1117},
        {os(ELOOP), 1921},
        {os(EBUSY), 170},
        {os(EPROTO), 31},
    };
    const std::vector<std::string> names = {"a1", "a2", "a3", "a4", "a5"};
    for (const int n : {1, 3, 5})
        for (const auto &[error, code] : table) {
            SCOPED_TRACE("file " + std::to_string(n) + ", code " + std::to_string(code));
            TempDir fresh;
            for (const std::string &name : names)
                writeFile(fresh / name, name);
            db.exec("DELETE FROM Kelvara");
            const ops::SearchResult s = searchAndRefresh(fresh.path(), "a", utf8);
            const std::vector<std::string> order = listedNames();
            ASSERT_EQ(order.size(), 5u);
            const Rows rows = db.rows();

            {
                FailAtCopy hook(n, error);
                HookScope scope(&hook);
                const ops::ModifyResult r =
                    ops::modifyFiles(connection, store::filetable::rowsOf(list), s.directory, "a", "b", true, utf8);
                EXPECT_TRUE(stoppedWith(r, code));
                EXPECT_EQ(hook.calls_, n);
                EXPECT_EQ(r.failedRow, keyAt(n - 1));
            }
            std::set<std::string> expected(names.begin(), names.end());
            for (int i = 0; i + 1 < n; ++i)
                expected.insert("b" + order[std::size_t(i)].substr(1));
            EXPECT_EQ(fresh.names(), expected);
            EXPECT_EQ(db.rows(), rows);

            const ops::ModifyResult again =
                ops::modifyFiles(connection, store::filetable::rowsOf(list), s.directory, "a", "b", true, utf8);
            EXPECT_EQ(again.outcome, Outcome::Finished);
            EXPECT_EQ(again.oldFilesKept, 0);
            EXPECT_EQ(fresh.names(), (std::set<std::string>{"b1", "b2", "b3", "b4", "b5"}));
            for (const std::string &name : names)
                EXPECT_EQ(readFile(fresh / ("b" + name.substr(1))), name);
        }
}

// The disk filling up in the middle of the third file: the copies of the
// first two stay, the third leaves no trace (no partial file, no temporary
// file, the identical copy it was to replace untouched), nothing is deleted;
// the next run finishes. (Copies, as between two file systems.)
TEST_F(ModifyTest, DiskFullInTheMiddleOfAFileStopsTheRunAndTheNextRunFinishes)
{
    std::vector<std::string> contents;
    for (int i = 1; i <= 4; ++i) {
        std::string content(3 << 20, char('0' + i));
        content += "end of " + std::to_string(i);
        contents.push_back(content);
    }
    listInOrder({"a1", "a2", "a3", "a4"});
    for (int i = 1; i <= 4; ++i)
        writeFile(dir / ("a" + std::to_string(i)), contents[std::size_t(i - 1)]);
    // What an earlier, stopped run made of a3: replaced only by a complete copy.
    writeFile(dir / "b3", contents[2]);
    const ino_t earlier = inode(dir / "b3");
    const Rows rows = db.rows();
    {
        DiskFull hook(kCopyWay);
        hook.copy = 3;
        hook.afterBytes = 1u << 20;
        HookScope scope(&hook);
        const ops::ModifyResult r = run("a", "b", true, utf8);
        EXPECT_TRUE(stoppedWith(r, 112u));
        EXPECT_EQ(r.failedRow, keyAt(2));
    }
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "a2", "a3", "a4", "b1", "b2", "b3"}));
    EXPECT_EQ(content("b1"), contents[0]);
    EXPECT_EQ(content("b2"), contents[1]);
    EXPECT_EQ(inode(dir / "b3"), earlier);
    EXPECT_EQ(content("b3"), contents[2]);
    EXPECT_EQ(db.rows(), rows);

    EXPECT_EQ(run("a", "b", true, utf8).outcome, Outcome::Finished);
    EXPECT_EQ(files(), (std::set<std::string>{"b1", "b2", "b3", "b4"}));
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(content("b" + std::to_string(i)), contents[std::size_t(i - 1)]);
}

// The copies cannot be flushed to disk: the old files must stay, so the run
// stops before the first delete with the flush's code, and no row changes,
// also where the rows were written while the flush ran (a long list).
TEST_F(ModifyTest, FlushFailingStopsTheRunBeforeAnyDelete)
{
    struct FlushFails : platform::FaultHook {
        std::error_code beforeSync(const std::string &) override { return {EIO, std::generic_category()}; }
    } hook;
    for (const int count : {2, 1500}) {
        SCOPED_TRACE(count);
        TempDir fresh;
        std::vector<std::string> names;
        std::set<std::string> both;
        for (int i = 0; i < count; ++i) {
            names.push_back("a" + std::to_string(i));
            writeFile(fresh / names.back(), names.back());
            both.insert({names.back(), "b" + std::to_string(i)});
        }
        listOnly(fresh.path(), names);
        const Rows rows = db.rows();
        HookScope scope(&hook);
        const ops::ModifyResult r = run("a", "b", true, utf8);
        EXPECT_TRUE(stoppedWith(r, 1117u));
        EXPECT_EQ(fresh.names(), both);
        EXPECT_EQ(db.rows(), rows);
    }
}

// Deletes come only after every new name has been flushed to disk, in the
// list's order, whether the new names are links or copies; a delete that
// fails is counted, its row disabled all the same.
class RecordingHook : public WaysHook {
public:
    explicit RecordingHook(Ways ways, int failDelete = 0) : WaysHook(ways), failDelete_(failDelete) {}
    std::error_code beforeLink(const std::string &from, const std::string &) override
    {
        calls.push_back("link " + from);
        return linkRefusal();
    }
    std::error_code beforeCopy(const std::string &from, const std::string &) override
    {
        calls.push_back("copy " + from);
        return {};
    }
    std::error_code beforeSync(const std::string &directory) override
    {
        calls.push_back("sync " + directory);
        return {};
    }
    std::error_code beforeDelete(const std::string &path) override
    {
        calls.push_back("delete " + path);
        if (failDelete_ && ++deletes_ == failDelete_)
            return {EIO, std::generic_category()};
        return {};
    }
    std::vector<std::string> calls;

private:
    int failDelete_;
    int deletes_ = 0;
};

TEST_F(ModifyTest, DeletesFollowEveryNewNameInListOrder)
{
    for (const bool linksImpossible : {false, true}) {
        SCOPED_TRACE(linksImpossible);
        TempDir fresh;
        for (const char *n : {"a1", "a2", "a3"})
            writeFile(fresh / n, n);
        db.exec("DELETE FROM Kelvara");
        directory = searchAndRefresh(fresh.path(), "a", utf8).directory;
        const std::vector<std::string> order = listedNames();
        RecordingHook hook(linksImpossible ? kCopyWay : kLinkWay);
        HookScope scope(&hook);
        EXPECT_EQ(run("a", "b", true, utf8).outcome, Outcome::Finished);
        std::vector<std::string> expected;
        for (const std::string &n : order) {
            expected.push_back("link " + directory + "/" + n);
            if (linksImpossible)
                expected.push_back("copy " + directory + "/" + n);
        }
        expected.push_back("sync " + directory);
        for (const std::string &n : order)
            expected.push_back("delete " + directory + "/" + n);
        EXPECT_EQ(hook.calls, expected);
        EXPECT_EQ(fresh.names(), (std::set<std::string>{"b1", "b2", "b3"}));
    }
}

TEST_F(ModifyTest, FailedDeleteIsCountedAndTheRunFinishes)
{
    make({"a1", "a2", "a3"});
    search("a", utf8);
    const std::string second = listedNames()[1];
    RecordingHook hook(kLinkWay, 2);
    HookScope scope(&hook);
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(r.oldFilesKept, 1);
    EXPECT_EQ(r.keptCode, 1117u);
    EXPECT_EQ(files(), (std::set<std::string>{second, "b1", "b2", "b3"}));
    EXPECT_EQ(db.rows(), (Rows{{listedNames()[0], false}, {second, false}, {listedNames()[2], false}}));
    EXPECT_TRUE(messages.log.isEmpty());
}

// An error of the data layer in the clear phase ends the run there, and
// says so: the copies, the deletes and the rows disabled before it stay
// done, and nothing is called a success.
TEST_F(ModifyTest, DataErrorInTheClearPhaseKeepsWhatWasDone)
{
    make({"a1", "a2", "a3"});
    listInOrder({"a1", "a2", "a3"});
    db.exec("CREATE TRIGGER refuse_a2 BEFORE UPDATE ON Kelvara WHEN OLD.Namelot = CAST('a2' AS BLOB) "
            "BEGIN SELECT RAISE(ABORT, 'row refused'); END;");
    // The link way: a rename way leaves no old file to delete row by row.
    WaysHook linkWay(kLinkWay);
    HookScope scope(&linkWay);
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_EQ(r.outcome, Outcome::DataFailed);
    EXPECT_EQ(r.error, "row refused");
    EXPECT_EQ(db.rows(), (Rows{{"a1", false}, {"a2", true}, {"a3", true}}));
    EXPECT_EQ(files(), (std::set<std::string>{"a3", "b1", "b2", "b3"}));
}

} // namespace

namespace {

// The window's run: a list that no search of this program made, or that has
// changed since its search (another process wrote the table), names files of
// no known directory, and is not modified.
TEST_F(ModifyTest, ListOfUnknownOriginIsNotModified)
{
    make({"a1.txt", "a2.txt"});
    search("a", utf8);
    const std::set<std::string> before = files();
    EXPECT_EQ(
        ops::modifyFiles(connection, store::filetable::rowsOf(list), ops::ListOrigin{}, "a", "b", true, utf8).outcome,
        Outcome::UnknownDirectory);

    db.addRows({"a3.txt"}, true);
    refresh();
    const Rows rows = db.rows();
    EXPECT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8).outcome,
              Outcome::UnknownDirectory);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(db.rows(), rows);

    // The empty boxes are still asked for first.
    EXPECT_EQ(
        ops::modifyFiles(connection, store::filetable::rowsOf(list), ops::ListOrigin{}, "", "b", true, utf8).outcome,
        Outcome::EmptyTarget);
}

TEST_F(ModifyTest, ListOfItsSearchIsModified)
{
    make({"a1.txt", "a2.txt"});
    search("a", utf8);
    EXPECT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8).outcome,
              Outcome::Finished);
    EXPECT_EQ(files(), (std::set<std::string>{"b1.txt", "b2.txt"}));
}

// A box holding a character the code page cannot represent (nullopt) stops
// the run before its first copy with 123; written as "?" it would have made
// other names.
TEST_F(ModifyTest, TextOutsideTheCodePageStopsBeforeTheFirstCopy)
{
    make({"a1.txt", "a2.txt"});
    search("a", utf8);
    const std::set<std::string> before = files();
    const Rows rows = db.rows();
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"a", std::nullopt},
        {std::nullopt, "b"},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[target, replacement] : cases) {
        const ops::ModifyResult r =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, target, replacement, true, utf8);
        EXPECT_TRUE(stoppedWith(r, 123u));
        EXPECT_EQ(files(), before);
        EXPECT_EQ(db.rows(), rows);
    }
    EXPECT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, "a", "", true, utf8).outcome,
              Outcome::EmptyReplacement);
}

} // namespace

namespace {

using Method = ops::RunObserver::Method;

// What the journal of a run would hear, in order, and, for each new name,
// whether the stamp it was told is the new name's own at that moment.
class RecordingObserver : public ops::RunObserver {
public:
    std::vector<std::string> calls;
    std::string directory;
    bool deleteOld = false;
    std::vector<PlannedFile> files;
    std::vector<Method> methods;
    std::vector<bool> stampsRight;
    std::string throwAt; // the call that fails as the data layer fails
    bool keptOnRunsFileSystem = false;

    // For a hook that tells of the run's syncs in the same list.
    void hearSync() { calls.push_back("sync"); }

    bool planned(const std::string &dir, bool del, PlannedFiles &planned) override
    {
        directory = dir;
        deleteOld = del;
        files.clear();
        for (std::size_t i = 0; i < planned.size(); ++i)
            files.push_back(planned.next());
        hear("planned");
        return true;
    }
    void made(std::size_t i, Method method, const platform::FileStamp &stamp) override
    {
        methods.push_back(method);
        stampsRight.push_back(platform::stampOf(directory + "/" + files.at(i).newName) == stamp);
        hear("made " + std::to_string(i)
             + (method == Method::Link     ? " link"
                : method == Method::Rename ? " rename"
                                           : " copy"));
    }
    bool keptOnFileSystemOf(std::uint64_t) const override { return keptOnRunsFileSystem; }
    void copiesMade(bool syncFollows) override { hear(syncFollows ? "copiesMade, sync follows" : "copiesMade"); }
    void stopped() override { hear("stopped"); }
    void oldFileHandled(std::size_t i, bool deleted) override
    {
        hear("old " + std::to_string(i) + (deleted ? " deleted" : " kept"));
    }
    void finished() override { hear("finished"); }

private:
    void hear(const std::string &call)
    {
        calls.push_back(call);
        if (call == throwAt)
            throw store::DataError(QStringLiteral("journal refused"));
    }
};

// What the user can see of a directory: each entry's content, permission
// bits and modification time.
struct Seen {
    std::string content;
    mode_t mode;
    std::int64_t modified;
    bool operator==(const Seen &) const = default;
};

std::map<std::string, Seen> seen(const TempDir &dir)
{
    std::map<std::string, Seen> out;
    for (const std::string &name : dir.names()) {
        struct stat st;
        if (lstat((dir / name).c_str(), &st) == 0)
            out[name] = {readFile(dir / name), st.st_mode & 07777,
                         std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

// With the box ticked, each new name is the very old file where a rename or
// links can be had, and a copy where they cannot (another file system, none
// on that file system, too many): the user sees the same outcome either way.
TEST_F(ModifyTest, LinkAndCopyGiveTheSameOutcome)
{
    struct Way {
        const char *label;
        int linkError;
        bool renames = false;
    };
    const Way ways[] = {{"rename", 0, true},
                        {"link", 0},
                        {"another file system", EXDEV},
                        {"no links there", EPERM},
                        {"too many links", EMLINK}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.label);
        TempDir fresh;
        writeFile(fresh / "a1", "first");
        writeFile(fresh / "a2", "second, longer");
        ASSERT_EQ(chmod((fresh / "a1").c_str(), 0640), 0);
        const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
        ASSERT_EQ(utimensat(AT_FDCWD, (fresh / "a1").c_str(), times, 0), 0);
        const ino_t a1 = inode(fresh / "a1");
        db.exec("DELETE FROM Kelvara");
        directory = searchAndRefresh(fresh.path(), "a", utf8).directory;
        std::map<std::string, Seen> expected;
        for (const auto &[name, what] : seen(fresh))
            expected["b" + name.substr(1)] = what;

        WaysHook hook({.renames = way.renames, .linkError = way.linkError});
        HookScope scope(&hook);
        RecordingObserver observer;
        const ops::ModifyResult r =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true, utf8, &observer);

        EXPECT_EQ(r.outcome, Outcome::Finished);
        EXPECT_EQ(r.oldFilesKept, 0);
        EXPECT_EQ(seen(fresh), expected);
        for (const auto &[name, enabled] : db.rows())
            EXPECT_FALSE(enabled) << name;
        const Method method = way.renames ? Method::Rename : way.linkError ? Method::Copy : Method::Link;
        EXPECT_EQ(observer.methods, std::vector<Method>(2, method));
        EXPECT_EQ(inode(fresh / "b1") == a1, !way.linkError);
        EXPECT_EQ(linkCount(fresh / "b1"), 1u);
    }
}

// Another process takes a new name after the look, just before the run
// makes it: whatever it put there stays, and the run stops at that row with
// 80; what was made before stays, nothing is deleted.
TEST_F(ModifyTest, NameTakenAfterTheLookIsKept)
{
    struct Intruder : WaysHook {
        explicit Intruder(bool linksImpossible) : WaysHook(linksImpossible ? kCopyWay : kLinkWay) {}
        std::error_code plant(const std::string &to)
        {
            if (to.size() >= 2 && to.substr(to.size() - 2) == "b2" && !planted) {
                planted = true;
                writeFile(to, "intruder");
            }
            return {};
        }
        std::error_code beforeLink(const std::string &, const std::string &to) override
        {
            plant(to);
            return linkRefusal();
        }
        std::error_code beforeCopy(const std::string &, const std::string &to) override { return plant(to); }
        bool planted = false;
    };
    struct Case {
        const char *label;
        bool deleteOld, linksImpossible;
    };
    for (const Case &c :
         {Case{"link", true, false}, Case{"copy instead of a link", true, true}, Case{"copy", false, false}}) {
        SCOPED_TRACE(c.label);
        TempDir fresh;
        for (const char *n : {"a1", "a2", "a3"})
            writeFile(fresh / n, std::string("content of ") + n);
        listOnly(fresh.path(), {"a1", "a2", "a3"});
        const Rows rows = db.rows();
        Intruder hook(c.linksImpossible);
        HookScope scope(&hook);
        RecordingObserver observer;

        const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b",
                                                     c.deleteOld, utf8, &observer);

        EXPECT_TRUE(stoppedWith(r, 80u, "a2"));
        EXPECT_EQ(fresh.names(), (std::set<std::string>{"a1", "a2", "a3", "b1", "b2"}));
        EXPECT_EQ(readFile(fresh / "b2"), "intruder");
        EXPECT_EQ(readFile(fresh / "b1"), "content of a1");
        EXPECT_EQ(db.rows(), rows);
        const std::string made = c.deleteOld && !c.linksImpossible ? "made 0 link" : "made 0 copy";
        EXPECT_EQ(observer.calls, (std::vector<std::string>{"planned", made, "stopped"}));
    }
}

// An old file written to, or replaced, between the making of its new name
// and its delete is not the file that was copied or linked: it stays, and is
// counted with 1006. With a link, what was written is in the new name too
// (it is the same file); with a copy, the new name holds what was copied.
TEST_F(ModifyTest, OldFileChangedBeforeItsDeleteStays)
{
    struct ChangeBeforeDeletes : WaysHook {
        ChangeBeforeDeletes(int linkError, std::function<void()> change)
            : WaysHook({.renames = false, .linkError = linkError}), change(std::move(change))
        {
        }
        std::error_code beforeSync(const std::string &) override
        {
            change();
            return {};
        }
        std::function<void()> change;
    };
    struct Case {
        const char *label;
        int linkError;
        bool replace;
        std::string a2, b2; // afterwards
    };
    const Case cases[] = {
        {"appended, link", 0, false, "content of a2, and more", "content of a2, and more"},
        {"appended, copy", EXDEV, false, "content of a2, and more", "content of a2"},
        {"replaced, link", 0, true, "another file", "content of a2"},
        {"replaced, copy", EXDEV, true, "another file", "content of a2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir fresh;
        for (const char *n : {"a1", "a2", "a3"})
            writeFile(fresh / n, std::string("content of ") + n);
        listOnly(fresh.path(), {"a1", "a2", "a3"});
        ChangeBeforeDeletes hook(c.linkError, [&] {
            if (c.replace) {
                writeFile(fresh / "other", "another file");
                ASSERT_EQ(rename((fresh / "other").c_str(), (fresh / "a2").c_str()), 0);
            } else {
                std::ofstream(fresh / "a2", std::ios::app) << ", and more";
            }
        });
        HookScope scope(&hook);
        RecordingObserver observer;

        const ops::ModifyResult r =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true, utf8, &observer);

        EXPECT_EQ(r.outcome, Outcome::Finished);
        EXPECT_EQ(r.oldFilesKept, 1);
        EXPECT_EQ(r.keptCode, 1006u);
        EXPECT_EQ(fresh.names(), (std::set<std::string>{"a2", "b1", "b2", "b3"}));
        EXPECT_EQ(readFile(fresh / "a2"), c.a2);
        EXPECT_EQ(readFile(fresh / "b2"), c.b2);
        EXPECT_EQ(readFile(fresh / "b1"), "content of a1");
        EXPECT_EQ(db.rows(), (Rows{{"a1", false}, {"a2", false}, {"a3", false}}));
        EXPECT_EQ(std::vector<std::string>(observer.calls.end() - 4, observer.calls.end()),
                  (std::vector<std::string>{"old 0 deleted", "old 1 kept", "old 2 deleted", "finished"}));
    }
}

// A run stopped after it linked some files leaves further names of the old
// files at their new names. Pressed again with the box ticked, the run takes
// them as made (the rename is half done) and finishes; unticked, such a new
// name is the old file itself, which a copy cannot be made onto: 32.
TEST_F(ModifyTest, RunAfterAStoppedRunOfLinks)
{
    struct FailThirdLink : WaysHook {
        FailThirdLink() : WaysHook(kLinkWay) {}
        int links = 0;
        std::error_code beforeLink(const std::string &, const std::string &) override
        {
            return ++links == 3 ? std::error_code(EIO, std::generic_category()) : std::error_code();
        }
    };
    make({"a1", "a2", "a3"});
    listInOrder({"a1", "a2", "a3"});
    const ino_t a1 = inode(dir / "a1"), a2 = inode(dir / "a2");
    {
        FailThirdLink hook;
        HookScope scope(&hook);
        const ops::ModifyResult r = run("a", "b", true, utf8);
        ASSERT_EQ(r.outcome, Outcome::CopyFailed);
        EXPECT_EQ(r.code, 1117u);
    }
    ASSERT_EQ(files(), (std::set<std::string>{"a1", "a2", "a3", "b1", "b2"}));
    const Rows rows = db.rows();

    ops::ModifyResult r = run("a", "b", false, utf8);
    EXPECT_TRUE(stoppedWith(r, 32u, "a1"));
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "a2", "a3", "b1", "b2"}));
    EXPECT_EQ(db.rows(), rows);

    RecordingObserver observer;
    r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true, utf8, &observer);
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(r.oldFilesKept, 0);
    EXPECT_EQ(files(), (std::set<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(inode(dir / "b1"), a1);
    EXPECT_EQ(inode(dir / "b2"), a2);
    EXPECT_EQ(content("b3"), "content of a3");
    ASSERT_EQ(observer.files.size(), 3u);
    EXPECT_FALSE(observer.files[0].newNameWasFree);
    EXPECT_FALSE(observer.files[1].newNameWasFree);
    EXPECT_TRUE(observer.files[2].newNameWasFree);
    // The half-done renames are finished as links; the third file is renamed.
    EXPECT_EQ(observer.methods, (std::vector<Method>{Method::Link, Method::Link, Method::Rename}));
}

// The journal hears of each moment in order: the plan (a file listed twice
// once), every new name as it is made, with its stamp of that moment, the end
// of the making, each old file's delete, the end. A run stopped by the look
// changed nothing and tells nothing.
TEST_F(ModifyTest, ObserverHearsOfEveryMomentInOrder)
{
    make({"a1", "a2", "a3"});
    ASSERT_EQ(chmod((dir / "a2").c_str(), 0444), 0);
    listInOrder({"a1", "a2", "a1", "a3"});
    // The rename way, where a read-only file is copied as on the link way
    // and its old file stays: it too ends with the journal's delete phase.
    {
        SCOPED_TRACE("rename");
        RecordingObserver observer;
        ASSERT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true, utf8,
                                   &observer)
                      .outcome,
                  Outcome::Finished);
        EXPECT_EQ(observer.calls,
                  (std::vector<std::string>{"planned", "made 0 rename", "made 1 copy", "made 2 rename", "copiesMade",
                                            "old 0 deleted", "old 1 kept", "old 2 deleted", "finished"}));
        ASSERT_EQ(observer.files.size(), 3u);
        EXPECT_TRUE(observer.files[0].identity);
        // The read-only file is copied, not renamed. Where the plan's
        // identities come from the directory's listing, it has one too,
        // checked only at its rename: its own, so that nothing else is ever
        // taken for it.
        if (observer.files[1].identity) {
            EXPECT_EQ(*observer.files[1].identity,
                      platform::identityOf(dir / "a2", platform::Links::NoFollow).value_or(platform::FileIdentity{}));
        }
        for (const std::string &name : files())
            ::unlink((dir / name).c_str());
        make({"a1", "a2", "a3"});
        ASSERT_EQ(chmod((dir / "a2").c_str(), 0444), 0);
        db.exec("DELETE FROM Kelvara");
        listInOrder({"a1", "a2", "a1", "a3"});
    }
    WaysHook linkWay(kLinkWay);
    HookScope scope(&linkWay);
    RecordingObserver observer;
    const ops::ModifyResult r =
        ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true, utf8, &observer);
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(observer.directory, directory);
    EXPECT_TRUE(observer.deleteOld);
    std::vector<std::pair<std::string, std::string>> names;
    for (const ops::RunObserver::PlannedFile &f : observer.files) {
        names.emplace_back(f.oldName, f.newName);
        EXPECT_TRUE(f.newNameWasFree);
    }
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}}));
    EXPECT_EQ(observer.calls,
              (std::vector<std::string>{"planned", "made 0 link", "made 1 copy", "made 2 link", "copiesMade",
                                        "old 0 deleted", "old 1 kept", "old 2 deleted", "finished"}));
    EXPECT_EQ(observer.stampsRight, std::vector<bool>(3, true));

    writeFile(dir / "c1", "unrelated");
    listInOrder({"b1"});
    RecordingObserver none;
    EXPECT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "b", "c", true, utf8, &none).code,
              80u);
    EXPECT_TRUE(none.calls.empty());
}

// A file replaced by another after its look (here: the first files are
// looked at while the plan is written, and the replacement comes after the
// plan) is renamed as it stands: nothing is lost, and the journal keeps the
// identity of the file it planned, which the newcomer does not have, so that
// an undo or a start after a crash never takes one file for the other. (A
// file replaced before its look is made the link way: see the next test.)
TEST_F(ModifyTest, FileReplacedAfterItsLookIsNeverTakenForThePlannedOne)
{
    make({"a1", "a2", "a3"});
    listInOrder({"a1", "a2", "a3"});
    struct ReplaceBeforeTheFirst : ops::Progress {
        std::string path;
        bool replaced = false;
        bool update(const State &) override
        {
            if (!replaced) {
                replaced = true;
                writeFile(path + ".new", "replacement");
                std::filesystem::rename(path + ".new", path);
            }
            return true;
        }
    } replace;
    replace.path = dir / "a3";
    const std::optional<platform::FileIdentity> was = platform::identityOf(dir / "a3", platform::Links::NoFollow);
    RecordingObserver observer;
    ASSERT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true, utf8, &observer,
                               &replace)
                  .outcome,
              Outcome::Finished);
    ASSERT_TRUE(replace.replaced);
    ASSERT_EQ(observer.files.size(), 3u);
    // The run renames exactly where the file system has the rename.
    ASSERT_EQ(observer.files[2].identity.has_value(), renamesHere(dir.path()));
    if (!renamesHere(dir.path()))
        return;
    EXPECT_EQ(*observer.files[2].identity, was.value_or(platform::FileIdentity{}));
    EXPECT_EQ(files(), (std::set<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(readFile(dir / "b3"), "replacement");
    EXPECT_NE(platform::identityOf(dir / "b3", platform::Links::NoFollow), was);
}

// Over many files the old files are looked at on a worker, a window of files
// ahead of the renames: each answer still belongs to its own file (the
// read-only ones are copied and stay), and a file replaced while the run is
// far from it is looked at after the replacement and made the link way.
TEST_F(ModifyTest, ManyFilesAreEachLookedAtShortlyBeforeTheirRename)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "a%04d", i);
        names.push_back(name);
    }
    make(names);
    const std::set<std::size_t> readOnly = {0, 5, 150, 299, 300, 1499};
    for (const std::size_t i : readOnly)
        ASSERT_EQ(chmod((dir / names[i]).c_str(), 0444), 0);
    listInOrder(names);
    struct ReplaceLater : ops::Progress {
        std::string path;
        bool replaced = false;
        bool update(const State &state) override
        {
            if (state.filesDone == 20 && !replaced) {
                replaced = true;
                writeFile(path + ".new", "replacement");
                std::filesystem::rename(path + ".new", path);
            }
            return true;
        }
    } replace;
    const std::size_t replaced = 1390;
    replace.path = dir / names[replaced];
    RecordingObserver observer;
    const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true,
                                                 utf8, &observer, &replace);
    ASSERT_EQ(r.outcome, Outcome::Finished);
    ASSERT_TRUE(replace.replaced);
    ASSERT_EQ(observer.files.size(), names.size());
    ASSERT_EQ(observer.files[1].identity.has_value(), renamesHere(dir.path()));
    if (!renamesHere(dir.path()))
        return;
    EXPECT_EQ(r.oldFilesKept, int(readOnly.size()));
    std::vector<std::string> expected = {"planned"};
    for (std::size_t i = 0; i < names.size(); ++i)
        expected.push_back("made " + std::to_string(i)
                           + (readOnly.count(i) ? " copy"
                              : i == replaced   ? " link"
                                                : " rename"));
    const std::vector<std::string> made(observer.calls.begin(), observer.calls.begin() + long(expected.size()));
    EXPECT_EQ(made, expected);
    std::set<std::string> left;
    for (std::size_t i = 0; i < names.size(); ++i) {
        left.insert("b" + names[i].substr(1));
        if (readOnly.count(i))
            left.insert(names[i]);
    }
    EXPECT_EQ(files(), left);
    EXPECT_EQ(content("b" + names[replaced].substr(1)), "replacement");
    EXPECT_EQ(content("b" + names[299].substr(1)), "content of " + names[299]);
}

// The record of what was made must be on stable storage before the first
// delete: synced on its own after the new names, or, where the journal lies
// on the file system the run syncs, written before that one sync.
TEST_F(ModifyTest, RecordOfWhatWasMadeIsDurableBeforeTheFirstDelete)
{
    struct TellsOfSyncs : WaysHook {
        explicit TellsOfSyncs(RecordingObserver &observer) : WaysHook(kLinkWay), observer(observer) {}
        std::error_code beforeSync(const std::string &) override
        {
            observer.hearSync();
            return {};
        }
        RecordingObserver &observer;
    };
    make({"a1", "a2"});
    for (const bool keptThere : {false, true}) {
        SCOPED_TRACE(keptThere ? "journal on the run's file system" : "journal elsewhere");
        // The second run renames what the first one made.
        const std::string from = keptThere ? "b" : "a", to = keptThere ? "c" : "b";
        listInOrder({from + "1", from + "2"});
        RecordingObserver observer;
        observer.keptOnRunsFileSystem = keptThere;
        TellsOfSyncs hook(observer);
        HookScope scope(&hook);
        EXPECT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, from, to, true, utf8,
                                   &observer)
                      .outcome,
                  Outcome::Finished);
        EXPECT_EQ(files(), (std::set<std::string>{to + "1", to + "2"}));
        const std::vector<std::string> middle = keptThere ? std::vector<std::string>{"copiesMade, sync follows", "sync"}
                                                          : std::vector<std::string>{"sync", "copiesMade"};
        std::vector<std::string> expected{"planned", "made 0 link", "made 1 link"};
        expected.insert(expected.end(), middle.begin(), middle.end());
        expected.insert(expected.end(), {"old 0 deleted", "old 1 deleted", "finished"});
        EXPECT_EQ(observer.calls, expected);
    }
}

// A run that renames every file disables its rows while the renames go to
// the disk, but its journal's end and the rows' commit wait for that flush:
// a power cut before the flush ends must find the run unfinished and every
// row still listed.
TEST_F(ModifyTest, RenamingRunEndsOnlyOnceItsNewNamesAreOnTheDisk)
{
    struct EndHeard : RecordingObserver {
        std::atomic<bool> ended{false};
        void finished() override
        {
            ended = true;
            RecordingObserver::finished();
        }
    };
    struct SlowSync : platform::FaultHook {
        SlowSync(const EndHeard &observer, const TestDatabase &db) : observer(observer), db(db) {}
        std::error_code beforeSync(const std::string &) override
        {
            // Time for a run that does not wait to end meanwhile.
            for (int i = 0; i < 20 && !observer.ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            endedDuringSync = observer.ended;
            rowsDuringSync = db.rows();
            return {};
        }
        const EndHeard &observer;
        const TestDatabase &db;
        bool endedDuringSync = false;
        TestDatabase::Rows rowsDuringSync;
    };
    // Enough files for the flush to run beside the rows' write.
    std::vector<std::string> names, renamed;
    for (int i = 0; i < 1500; ++i) {
        names.push_back("a" + std::to_string(i));
        renamed.push_back("b" + std::to_string(i));
    }
    make(names);
    listInOrder(names);
    const Rows rows = db.rows();
    EndHeard observer;
    SlowSync hook(observer, db);
    HookScope scope(&hook);
    EXPECT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true, utf8, &observer)
                  .outcome,
              Outcome::Finished);
    EXPECT_EQ(observer.methods, std::vector<Method>(names.size(), Method::Rename));
    EXPECT_FALSE(hook.endedDuringSync);
    EXPECT_EQ(hook.rowsDuringSync, rows);
    EXPECT_TRUE(observer.ended);
    Rows disabled = rows;
    for (auto &[name, enabled] : disabled)
        enabled = false;
    EXPECT_EQ(db.rows(), disabled);
    EXPECT_EQ(files(), std::set<std::string>(renamed.begin(), renamed.end()));
}

// The journal failing before anything changes (the plan cannot be kept)
// is the data layer's error, and nothing is done.
TEST_F(ModifyTest, PlanThatCannotBeKeptChangesNothing)
{
    make({"a1", "a2"});
    listInOrder({"a1", "a2"});
    const Rows rows = db.rows();
    RecordingObserver observer;
    observer.throwAt = "planned";
    EXPECT_THROW(ops::modifyFiles(connection, store::filetable::rowsOf(list), dir.path(), "a", "b", true, utf8,
                                  &observer),
                 store::DataError);
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "a2"}));
    EXPECT_EQ(db.rows(), rows);
}

// The journal failing once files have changed ends the run as a stop ends
// it: the renamed file gets its old name back beside its new one, the
// journal hears of the stop, the rows stay, and the result gives the error
// and what stands.
TEST_F(ModifyTest, JournalFailingMidRunEndsItAsAStop)
{
    make({"a1", "a2"});
    listInOrder({"a1", "a2"});
    const Rows rows = db.rows();
    RecordingObserver observer;
    observer.throwAt = "made 0 rename";
    const ops::ModifyResult r =
        ops::modifyFiles(connection, store::filetable::rowsOf(list), dir.path(), "a", "b", true, utf8, &observer);
    EXPECT_EQ(r.outcome, Outcome::DataFailed);
    EXPECT_EQ(r.error, "journal refused");
    EXPECT_EQ(r.madeKept, 1u);
    EXPECT_EQ(r.leftRenamed, 0u);
    EXPECT_FALSE(r.unfinished);
    EXPECT_EQ(observer.calls.back(), "stopped");
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "a2", "b1"}));
    EXPECT_EQ(inode(dir / "a1"), inode(dir / "b1"));
    EXPECT_EQ(db.rows(), rows);
}

// A memory card as users plug it in: exFAT through FUSE, where a name is
// found under any letter case, no hard links exist, and each spelling of a
// name has an inode number of its own.
class ModifyOnACardTest : public ModifyTest {
protected:
    void SetUp() override
    {
        if (!card.ready())
            GTEST_SKIP() << card.whyNot();
    }
    std::set<std::string> onCard() const
    {
        std::set<std::string> out;
        for (const auto &entry : std::filesystem::directory_iterator(card.path()))
            out.insert(entry.path().filename().string());
        return out;
    }
    MountedImage card{MountedImage::Kind::ExFat};
};

// IMG_1.jpg is img_1.jpg there: renaming img1.jpg to it would replace a
// listed file, even one that holds the same bytes (a photo kept twice). The
// run stops at img1.jpg's row with 80 before anything is made, and the card
// holds what it held.
TEST_F(ModifyOnACardTest, NewNameSpellingAnotherFilesNameStopsTheRun)
{
    // Each case in a folder of its own: the kernel keeps what it learnt of
    // each spelling apart, and a name used again would show it stale.
    for (const std::string second : {"second picture", "first picture"}) {
        SCOPED_TRACE(second);
        const std::string folder = card / std::to_string(second.size());
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        writeFile(folder + "/img1.jpg", "first picture");
        writeFile(folder + "/img_1.jpg", second);
        // img_1.jpg first: its new name IMG__1.jpg is free, and would be made
        // by a run that found out only at img1.jpg.
        listOnly(folder, {"img_1.jpg", "img1.jpg"});
        const Rows rows = db.rows();

        const ops::ModifyResult r = run("img", "IMG_", true, utf8);

        EXPECT_TRUE(stoppedWith(r, 80u, "img1.jpg"));
        std::set<std::string> there;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            there.insert(entry.path().filename().string());
        EXPECT_EQ(there, (std::set<std::string>{"img1.jpg", "img_1.jpg"}));
        EXPECT_EQ(readFile(folder + "/img1.jpg"), "first picture");
        EXPECT_EQ(readFile(folder + "/img_1.jpg"), second);
        EXPECT_EQ(db.rows(), rows);
    }
}

// A change of letter case only: the new name is the old file under another
// spelling, and the run stops with 32, as where one file has two names.
TEST_F(ModifyOnACardTest, CaseOnlyChangeStopsWithSameFile)
{
    writeFile(card / "abc", "content");
    directory = searchAndRefresh(card.path(), "abc", utf8).directory;
    for (const bool deleteOld : {false, true}) {
        const ops::ModifyResult r = run("abc", "ABC", deleteOld, utf8);
        EXPECT_TRUE(stoppedWith(r, 32u));
        EXPECT_EQ(onCard(), std::set<std::string>{"abc"});
        EXPECT_EQ(readFile(card / "abc"), "content");
    }
}

// No links there: a ticked run makes copies, and finishes as anywhere else.
TEST_F(ModifyOnACardTest, TickedRunFinishesThroughCopies)
{
    writeFile(card / "img_1.jpg", "first picture");
    writeFile(card / "img_2.jpg", std::string(3 << 20, 'p'));
    directory = searchAndRefresh(card.path(), "img", utf8).directory;
    RecordingObserver observer;

    const ops::ModifyResult r =
        ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "img", "pic", true, utf8, &observer);

    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(r.oldFilesKept, 0);
    EXPECT_EQ(observer.methods, std::vector<Method>(2, Method::Copy));
    EXPECT_EQ(onCard(), (std::set<std::string>{"pic_1.jpg", "pic_2.jpg"}));
    EXPECT_EQ(readFile(card / "pic_1.jpg"), "first picture");
    EXPECT_EQ(readFile(card / "pic_2.jpg"), std::string(3 << 20, 'p'));
}

// On a file system with reflinks, an unticked run's copy shares the old
// file's data instead of writing it again.
TEST_F(ModifyTest, CopyOnBtrfsSharesTheOldFilesExtents)
{
    MountedImage volume(MountedImage::Kind::Btrfs);
    if (!volume.ready())
        GTEST_SKIP() << volume.whyNot();
    std::string data(4 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4093);
    writeFile(volume / "old_video.mp4", data);
    ::sync();
    ASSERT_FALSE(allExtentsShared(volume / "old_video.mp4"));
    directory = searchAndRefresh(volume.path(), "old_", utf8).directory;

    EXPECT_EQ(run("old_", "new_", false, utf8).outcome, Outcome::Finished);

    EXPECT_TRUE(allExtentsShared(volume / "new_video.mp4"));
    EXPECT_NE(inode(volume / "new_video.mp4"), inode(volume / "old_video.mp4"));
    EXPECT_EQ(readFile(volume / "new_video.mp4"), data);
}

} // namespace

namespace {

// Stops the work at the first report `stopWhen` picks (never without one)
// and keeps what it was told.
using State = ops::Progress::State;

struct StoppingProgress : ops::Progress {
    std::function<bool(const State &)> stopWhen;
    std::size_t largestTotal = 0;
    std::uint64_t largestBytes = 0;
    bool stoppable = true;
    bool reportedWhileUnstoppable = false;
    bool update(const State &state) override
    {
        largestTotal = std::max(largestTotal, state.filesTotal);
        largestBytes = std::max(largestBytes, state.bytesDone);
        reportedWhileUnstoppable |= !stoppable;
        return !(stopWhen && stopWhen(state));
    }
    void setStoppable(bool s) override { stoppable = s; }
};

// A run stopped before its deletes leaves every old file and every row as it
// was: what it made so far is for the caller to take back.
TEST_F(ModifyTest, StoppedRunTouchesNoOldFileAndNoRow)
{
    make({"a1.txt", "a2.txt", "a3.txt", "a4.txt"});
    search("a", utf8);
    const Rows rows = db.rows();
    for (const bool deleteOld : {false, true}) {
        SCOPED_TRACE(deleteOld);
        StoppingProgress progress;
        // At the start of the third file.
        progress.stopWhen = [](const State &s) { return s.filesDone == 2 && s.bytesTotal == 0; };
        const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b",
                                                     deleteOld, utf8, nullptr, &progress);
        EXPECT_EQ(r.outcome, Outcome::Cancelled);
        EXPECT_EQ(progress.largestTotal, 4u);
        EXPECT_EQ(db.rows(), rows);
        for (const char *name : {"a1.txt", "a2.txt", "a3.txt", "a4.txt"})
            EXPECT_EQ(content(name), std::string("content of ") + name);
        // Two files were made before the stop; no third.
        std::size_t made = 0;
        for (const std::string &name : files())
            made += name[0] == 'b';
        EXPECT_EQ(made, 2u);
        for (const char *name : {"b1.txt", "b2.txt", "b3.txt", "b4.txt"})
            ::unlink((dir / name).c_str());
    }
}

// A ticked run stopped among many files, while the looks at the files ahead
// of it are out on their worker, leaves every old file under its old name.
TEST_F(ModifyTest, StopAmongManyRenamedFilesLeavesEveryOldName)
{
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i)
        names.push_back("a" + std::to_string(10000 + i));
    make(names);
    listInOrder(names);
    StoppingProgress progress;
    progress.stopWhen = [](const State &s) { return s.filesDone == 600; };
    const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true,
                                                 utf8, nullptr, &progress);
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    const std::set<std::string> left = files();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(content(names[i]), "content of " + names[i]);
        EXPECT_EQ(left.count("b" + names[i].substr(1)), i < 600 ? 1u : 0u) << i;
    }
}

// Within a large file the bytes are told, and a stop there leaves no part
// of the copy behind.
TEST_F(ModifyTest, StopWithinALargeCopyLeavesNoPartOfIt)
{
    writeFile(dir / "a_big", std::string(6 << 20, 'x'));
    search("a", utf8);
    StoppingProgress progress;
    progress.stopWhen = [](const State &s) { return s.bytesDone >= (2u << 20); };
    const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a_", "b_",
                                                 false, utf8, nullptr, &progress);
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_GT(progress.largestBytes, 0u);
    EXPECT_EQ(files(), std::set<std::string>{"a_big"});
}

// Once the deletes are near, the run cannot be stopped any more, and says so
// before it flushes.
TEST_F(ModifyTest, RunCannotBeStoppedOnceItFlushesForTheDeletes)
{
    make({"a1.txt", "a2.txt"});
    search("a", utf8);
    StoppingProgress progress;
    WaysHook linkWay(kLinkWay);
    HookScope scope(&linkWay);
    const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b", true,
                                                 utf8, nullptr, &progress);
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_FALSE(progress.stoppable);
    EXPECT_TRUE(progress.reportedWhileUnstoppable); // the deletes are still shown
    EXPECT_EQ(files(), (std::set<std::string>{"b1.txt", "b2.txt"}));
}

} // namespace
