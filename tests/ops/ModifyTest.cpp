#include "OpsFixture.h"

#include "ops/Modify.h"
#include "ops/NameRules.h"
#include "platform/FaultHook.h"
#include "platform/FileError.h"
#include "store/DataError.h"

#include <cerrno>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace opstest;
using Outcome = ops::ModifyResult::Outcome;
using platform::CodePage;

namespace {

using Rows = std::vector<std::pair<std::string, bool>>;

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

    ops::ModifyResult run(const std::string &target, const std::string &replacement, bool deleteOld,
                          const CodePage &cp)
    {
        return ops::modifyFiles(list, directory, target, replacement, deleteOld, cp);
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
    ASSERT_TRUE(ReopenQuery(&list, QStringLiteral("Select FileIndex, FileEnable From Kelvara"), openFailed));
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
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(files(), std::set<std::string>{name});
    EXPECT_EQ(content(name), "content of " + name);
    EXPECT_EQ(db.rows(), (Rows{{name, true}}));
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
        EXPECT_EQ(r.outcome, Outcome::CopyFailed);
        EXPECT_EQ(r.code, 80u);
        EXPECT_EQ(currentName(), "xa.txt");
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
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 5u);
    EXPECT_EQ(currentName(), "a1");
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
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 5u);
    EXPECT_EQ(list.recNo(), 2);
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
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 5u);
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
    struct DiskFull : platform::FaultHook {
        std::error_code afterWrite(std::uint64_t) override { return {ENOSPC, std::generic_category()}; }
    } hook;
    writeFile(dir / "a1", std::string(3 << 20, 'z'));
    writeFile(dir / "b1", std::string(3 << 20, 'z'));
    const ino_t earlier = inode(dir / "b1");
    search("a", utf8);
    HookScope scope(&hook);
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 112u);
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
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 80u);
    EXPECT_EQ(currentName(), c.offending);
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
        db.exec("DELETE FROM Kelvara");
        listInOrder(order);
        directory = sub;
        const Rows rows = db.rows();

        const ops::ModifyResult r = run("1", "2", true, utf8);
        EXPECT_EQ(r.outcome, Outcome::CopyFailed);
        EXPECT_EQ(r.code, 80u);
        EXPECT_EQ(currentName(), "x1");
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
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 80u);
    EXPECT_EQ(list.recNo(), 1);
    EXPECT_EQ(currentName(), second);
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
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 80u);
    EXPECT_EQ(list.recNo(), 1);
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
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 123u);
    EXPECT_EQ(content("b"), "unrelated");
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "b"}));

    // A row altered from outside: "a1\0x" is no file, and a1 must not be
    // copied or deleted in its stead.
    db.exec("DELETE FROM Kelvara");
    listInOrder({std::string("a1\0x", 4)});
    r = run("a", "b", true, utf8);
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 123u);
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
class FailAtCopy : public platform::FaultHook {
public:
    FailAtCopy(int n, std::error_code error) : n_(n), error_(error) {}
    std::error_code beforeCopy(const std::string &, const std::string &) override
    {
        return ++calls_ == n_ ? error_ : std::error_code();
    }
    std::error_code beforeLink(const std::string &, const std::string &) override
    {
        return {EXDEV, std::generic_category()};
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
        {os(ENOENT), 2},       {os(ENOTDIR), 3},    {os(EMFILE), 4},
        {os(EACCES), 5},       {os(EPERM), 5},      {os(EROFS), 5},
        {os(EISDIR), 5},       {FileError::NotRegularFile, 5},
        {FileError::ReadOnlyTarget, 5},             {FileError::SameFile, 32},
        {os(EEXIST), 80},      {os(ENOSPC), 112},   {os(EDQUOT), 112},
        {os(EINVAL), 123},     {os(EILSEQ), 123},   {os(ENAMETOOLONG), 206},
        {os(EIO), 1117},       {os(ELOOP), 1921},   {os(EBUSY), 170},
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
            const ops::ModifyResult r = ops::modifyFiles(list, s.directory, "a", "b", true, utf8);
            EXPECT_EQ(r.outcome, Outcome::CopyFailed);
            EXPECT_EQ(r.code, code);
            EXPECT_EQ(hook.calls_, n);
        }
        EXPECT_EQ(list.recNo(), n - 1);
        std::set<std::string> expected(names.begin(), names.end());
        for (int i = 0; i + 1 < n; ++i)
            expected.insert("b" + order[std::size_t(i)].substr(1));
        EXPECT_EQ(fresh.names(), expected);
        EXPECT_EQ(db.rows(), rows);

        const ops::ModifyResult again = ops::modifyFiles(list, s.directory, "a", "b", true, utf8);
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
    struct DiskFullAtThird : platform::FaultHook {
        int copies = 0;
        std::error_code beforeCopy(const std::string &, const std::string &) override
        {
            ++copies;
            return {};
        }
        std::error_code beforeLink(const std::string &, const std::string &) override
        {
            return {EXDEV, std::generic_category()};
        }
        std::error_code afterWrite(std::uint64_t bytesSoFar) override
        {
            if (copies == 3 && bytesSoFar >= (1u << 20))
                return {ENOSPC, std::generic_category()};
            return {};
        }
    };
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
        DiskFullAtThird hook;
        HookScope scope(&hook);
        const ops::ModifyResult r = run("a", "b", true, utf8);
        EXPECT_EQ(r.outcome, Outcome::CopyFailed);
        EXPECT_EQ(r.code, 112u);
    }
    EXPECT_EQ(list.recNo(), 2);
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
// stops before the first delete with the flush's code, and no row changes.
TEST_F(ModifyTest, FlushFailingStopsTheRunBeforeAnyDelete)
{
    struct FlushFails : platform::FaultHook {
        std::error_code beforeSync(const std::string &) override { return {EIO, std::generic_category()}; }
    } hook;
    make({"a1", "a2"});
    search("a", utf8);
    const Rows rows = db.rows();
    HookScope scope(&hook);
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 1117u);
    EXPECT_EQ(files(), (std::set<std::string>{"a1", "a2", "b1", "b2"}));
    EXPECT_EQ(db.rows(), rows);
}

// Deletes come only after every new name has been flushed to disk, in the
// list's order, whether the new names are links or copies; a delete that
// fails is counted, its row disabled all the same.
class RecordingHook : public platform::FaultHook {
public:
    explicit RecordingHook(int failDelete = 0, bool linksImpossible = false)
        : failDelete_(failDelete), linksImpossible_(linksImpossible)
    {
    }
    std::error_code beforeLink(const std::string &from, const std::string &) override
    {
        calls.push_back("link " + from);
        return linksImpossible_ ? std::error_code(EXDEV, std::generic_category()) : std::error_code();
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
    bool linksImpossible_;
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
        RecordingHook hook(0, linksImpossible);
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
    RecordingHook hook(2);
    HookScope scope(&hook);
    const ops::ModifyResult r = run("a", "b", true, utf8);
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(r.oldFilesKept, 1);
    EXPECT_EQ(r.keptCode, 1117u);
    EXPECT_EQ(files(), (std::set<std::string>{second, "b1", "b2", "b3"}));
    EXPECT_EQ(db.rows(), (Rows{{listedNames()[0], false}, {second, false}, {listedNames()[2], false}}));
    EXPECT_TRUE(messages.log.isEmpty());
}

// An error of the data layer in the clear phase ends the run there: the
// copies, the deletes and the rows disabled before it stay done.
TEST_F(ModifyTest, DataErrorInTheClearPhaseKeepsWhatWasDone)
{
    make({"a1", "a2", "a3"});
    listInOrder({"a1", "a2", "a3"});
    db.exec("CREATE TRIGGER refuse_a2 BEFORE UPDATE ON Kelvara WHEN OLD.Namelot = CAST('a2' AS BLOB) "
            "BEGIN SELECT RAISE(ABORT, 'row refused'); END;");
    try {
        run("a", "b", true, utf8);
        FAIL() << "no error";
    } catch (const store::DataError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("row refused"));
    }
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
    EXPECT_EQ(ops::modifyFiles(list, ops::ListOrigin{}, "a", "b", true, utf8).outcome, Outcome::UnknownDirectory);

    db.addRows({"a3.txt"}, true);
    refresh();
    const Rows rows = db.rows();
    EXPECT_EQ(ops::modifyFiles(list, origin, "a", "b", true, utf8).outcome, Outcome::UnknownDirectory);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(db.rows(), rows);

    // The empty boxes are still asked for first.
    EXPECT_EQ(ops::modifyFiles(list, ops::ListOrigin{}, "", "b", true, utf8).outcome, Outcome::EmptyTarget);
}

TEST_F(ModifyTest, ListOfItsSearchIsModified)
{
    make({"a1.txt", "a2.txt"});
    search("a", utf8);
    EXPECT_EQ(ops::modifyFiles(list, origin, "a", "b", true, utf8).outcome, Outcome::Finished);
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
        const ops::ModifyResult r = ops::modifyFiles(list, origin, target, replacement, true, utf8);
        EXPECT_EQ(r.outcome, Outcome::CopyFailed);
        EXPECT_EQ(r.code, 123u);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(db.rows(), rows);
    }
    EXPECT_EQ(ops::modifyFiles(list, origin, "a", "", true, utf8).outcome, Outcome::EmptyReplacement);
}

} // namespace
