#include "OpsFixture.h"
#include "HookScope.h"

#include "ops/Search.h"
#include "platform/CopyFile.h"
#include "platform/FaultHook.h"
#include "store/DataError.h"
#include "store/Statement.h"

#include <set>

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace opstest;
using Outcome = ops::SearchResult::Outcome;
using platform::CodePage;

namespace {

class SearchTest : public StoreFixture {
protected:
    TempDir dir;
    const CodePage utf8 = CodePage::byName("UTF-8");

    void touch(const std::string &name, const std::string &content = "x") { writeFile(dir / name, content); }

    // The names of `directory` that hold `target`, in the order the file
    // system gives them.
    static std::vector<std::string> expectedOrder(const std::string &directory, const std::set<std::string> &matching)
    {
        std::vector<std::string> out;
        for (const std::string &name : entriesInOrder(directory))
            if (matching.count(name))
                out.push_back(name);
        return out;
    }

    static std::set<std::string> enabledNames(const Rows &rows)
    {
        std::set<std::string> out;
        for (const auto &[name, enabled] : rows)
            if (enabled)
                out.insert(name);
        return out;
    }

    // The storage class of every Namelot value, read around the store.
    std::set<std::string> storedTypes() const
    {
        sqlite3 *h = nullptr;
        sqlite3_open_v2(QFile::encodeName(db.path()).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
        std::set<std::string> out;
        {
            store::Statement types(h, "SELECT typeof(Namelot) FROM Kelvara");
            while (types.step())
                out.insert(types.columnBytes(0).toStdString());
        }
        sqlite3_close(h);
        return out;
    }
};

// Each check comes before the next step: an empty directory text is reported
// before the target is looked at, an empty target before the directory is
// read. Neither touches the store.
TEST_F(SearchTest, ChecksComeFirstInTheirOrderAndTouchNothing)
{
    touch("a.txt");
    db.addRows({"old1", "old2"}, true);
    const Rows before = db.rows();
    struct Case {
        std::string directory, target;
        Outcome expected;
    };
    const std::vector<Case> cases = {
        {"", "", Outcome::EmptyDirectory},
        {"", "a", Outcome::EmptyDirectory},
        {dir.path(), "", Outcome::EmptyTarget},
        {dir / "missing", "", Outcome::EmptyTarget},
    };
    for (const Case &c : cases) {
        const ops::SearchResult r = ops::searchFiles(scratch, c.directory, c.target, utf8);
        EXPECT_EQ(r.outcome, c.expected) << "[" << c.directory << "] [" << c.target << "]";
        EXPECT_FALSE(scratch.active());
    }
    EXPECT_EQ(db.rows(), before);
    EXPECT_TRUE(messages.log.isEmpty());
}

// A directory that cannot be enumerated leaves the store as it was: the
// scratch query is not even reopened, and the earlier list stays enabled.
TEST_F(SearchTest, EnumerationThatDoesNotStartLeavesTheStoreUntouched)
{
    touch("a_file");
    db.addRows({"keep_a", "keep_b"}, true);
    db.addRows({"off_a"}, false);
    const Rows before = db.rows();
    // Each with the code the user is shown.
    const std::pair<std::optional<std::string>, std::uint32_t> directories[] = {
        {dir / "missing", 2},     // no such directory
        {dir / "a_file", 3},      // names a file
        {dir / "a_file/", 3},     // a file with a trailing separator
        {dir / "missing/sub", 2}, // under a missing directory
        {std::nullopt, 123},      // text the code page cannot hold
    };
    for (const auto &[d, code] : directories) {
        SCOPED_TRACE(d.value_or("(not representable)"));
        const ops::SearchResult r = ops::searchFiles(scratch, d, "a", utf8);
        EXPECT_EQ(r.outcome, Outcome::NotStarted);
        EXPECT_EQ(r.code, code);
        EXPECT_FALSE(scratch.active());
        EXPECT_EQ(db.rows(), before);
    }
    EXPECT_TRUE(messages.log.isEmpty());
    refresh();
    EXPECT_EQ(list.recordCount(), 2);
}

// A directory that fails to read part way (an I/O error of a failing disk,
// a share that drops) ends the search as one that cannot be read at all,
// with its code: the table keeps the list it had, not the part read, which
// would pass for the whole folder.
TEST_F(SearchTest, ReadErrorPartWayLeavesTheListAsItWas)
{
    for (int i = 0; i < 200; ++i)
        touch("a" + std::to_string(i));
    db.addRows({"keep_a", "keep_b"}, true);
    db.addRows({"off_a"}, false);
    const Rows before = db.rows();
    struct FailAfter : platform::FaultHook {
        std::string directory;
        int entries = 0;
        std::error_code beforeNextEntry(const std::string &d) override
        {
            if (d != directory || ++entries < 150)
                return {};
            return std::make_error_code(std::errc::io_error);
        }
    } failing;
    failing.directory = dir.path();
    {
        HookScope hook(&failing);
        const ops::SearchResult r = ops::searchFiles(scratch, dir.path(), "a", utf8);
        EXPECT_EQ(r.outcome, Outcome::NotStarted);
        EXPECT_EQ(r.code, platform::windowsErrorCode(std::make_error_code(std::errc::io_error)));
    }
    EXPECT_EQ(failing.entries, 150);
    EXPECT_EQ(db.rows(), before);
    EXPECT_TRUE(messages.log.isEmpty());

    // Read whole, the same folder is listed.
    const ops::SearchResult whole = ops::searchFiles(scratch, dir.path(), "a", utf8);
    EXPECT_EQ(whole.outcome, Outcome::Listed);
    EXPECT_EQ(whole.listed, 200);
}

// Matching names overwrite the rows in the order the store returns them; the
// rows after the last match are disabled and keep their names. A longer list
// then rewrites every row and adds the missing ones.
TEST_F(SearchTest, ReusesRowsInOrderDisablesTheRestAndGrowsOnlyWhenNeeded)
{
    db.addRows({"r1", "r2", "r3"}, true);
    db.addRows({"r4", "r5"}, false);
    std::set<std::string> matching = {"a1.txt", "A2.doc", "xa3"};
    for (const std::string &n : matching)
        touch(n);
    touch("other.txt");
    touch("q.dbf");

    ops::SearchResult r = searchAndRefresh(dir.path(), "a", utf8);
    EXPECT_EQ(r.outcome, Outcome::Listed);
    EXPECT_EQ(r.listed, 3);
    std::vector<std::string> order = expectedOrder(dir.path(), matching);
    Rows expected = {{order[0], true}, {order[1], true}, {order[2], true}, {"r4", false}, {"r5", false}};
    EXPECT_EQ(db.rows(), expected);
    EXPECT_EQ(listedNames(), order);

    for (const std::string n : {"a4", "a5", "a6", "a7"}) {
        touch(n);
        matching.insert(n);
    }
    r = searchAndRefresh(dir.path(), "A", utf8);
    EXPECT_EQ(r.listed, 7);
    order = expectedOrder(dir.path(), matching);
    ASSERT_EQ(order.size(), 7u);
    expected.clear();
    for (const std::string &n : order)
        expected.emplace_back(n, true);
    EXPECT_EQ(db.rows(), expected);
    EXPECT_EQ(listedNames(), order);
    EXPECT_TRUE(messages.log.isEmpty());
}

TEST_F(SearchTest, EmptyTableGetsOneRowPerMatch)
{
    touch("one_q");
    touch("two_q");
    touch("three");
    const ops::SearchResult r = searchAndRefresh(dir.path(), "q", utf8);
    EXPECT_EQ(r.listed, 2);
    const std::vector<std::string> order = expectedOrder(dir.path(), {"one_q", "two_q"});
    EXPECT_EQ(db.rows(), (Rows{{order[0], true}, {order[1], true}}));
}

// A directory where no name holds the target empties the list: every row is
// disabled, no row is deleted, no name is changed.
TEST_F(SearchTest, NoMatchDisablesEveryRow)
{
    touch("plain.txt");
    db.addRows({"r1", "r2"}, true);
    const ops::SearchResult r = searchAndRefresh(dir.path(), "zz", utf8);
    EXPECT_EQ(r.outcome, Outcome::Listed);
    EXPECT_EQ(r.listed, 0);
    EXPECT_EQ(db.rows(), (Rows{{"r1", false}, {"r2", false}}));
    EXPECT_EQ(list.recordCount(), 0);
}

TEST_F(SearchTest, SameSearchTwiceGivesTheSameRows)
{
    for (const std::string n : {"ka", "kb", "kc", "xx"})
        touch(n);
    searchAndRefresh(dir.path(), "k", utf8);
    const Rows first = db.rows();
    searchAndRefresh(dir.path(), "k", utf8);
    EXPECT_EQ(db.rows(), first);
    EXPECT_EQ(first.size(), 3u);
}

// What a search lists from a directory holding just the given entries.
struct ListCase {
    const char *label;
    std::vector<std::string> files;
    std::vector<std::string> subdirectories;
    std::string target;
    const char *codePage;
    std::set<std::string> listed;
};

class SearchListsTest : public SearchTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SearchListsTest, ListsExactlyTheMatchingEntriesAsDelivered)
{
    const ListCase &c = GetParam();
    for (const std::string &f : c.files)
        touch(f);
    for (const std::string &d : c.subdirectories) {
        ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
        writeFile(dir / d + "/" + d + "_inner", "x"); // holds the target too, never listed
    }
    const ops::SearchResult r = searchAndRefresh(dir.path(), c.target, CodePage::byName(c.codePage));
    EXPECT_EQ(r.outcome, Outcome::Listed);
    const Rows rows = db.rows();
    EXPECT_EQ(enabledNames(rows), c.listed);
    EXPECT_EQ(rows.size(), c.listed.size());
    EXPECT_EQ(listedNames(), expectedOrder(dir.path(), c.listed));
    if (!rows.empty()) {
        EXPECT_EQ(storedTypes(), std::set<std::string>{"blob"});
    }
}

void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << c.label;
}

const std::string name255 = "n" + std::string(254, 'q');

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchListsTest,
    ::testing::Values(
        ListCase{"FoldIgnoresAsciiCaseNamesKeepTheirOwn",
                 {"ABC.txt", "xAbCy.doc", "abc", "ab_c"},
                 {},
                 "abc",
                 "UTF-8",
                 {"ABC.txt", "xAbCy.doc", "abc"}},
        ListCase{"UpperTargetListsTheSame",
                 {"ABC.txt", "xAbCy.doc", "abc", "ab_c"},
                 {},
                 "ABC",
                 "UTF-8",
                 {"ABC.txt", "xAbCy.doc", "abc"}},
        ListCase{"SingleDotListsDotAndDotDot", {"x.txt", "noext"}, {}, ".", "UTF-8", {".", "..", "x.txt"}},
        ListCase{"DotFilesListed", {".hidden_m", "m", "n"}, {}, "m", "UTF-8", {".hidden_m", "m"}},
        ListCase{"SubdirectoryListedItsContentsNot", {"plain"}, {"sub_k"}, "k", "UTF-8", {"sub_k"}},
        ListCase{"LeadingBlankInTarget", {"a b.txt", "ab.txt", " b"}, {}, " b", "UTF-8", {"a b.txt", " b"}},
        ListCase{"Newline", {"line\nbreak", "other"}, {}, "\n", "UTF-8", {"line\nbreak"}},
        ListCase{"Backslash", {"back\\slash", "other"}, {}, "\\", "UTF-8", {"back\\slash"}},
        ListCase{"LeadingDash", {"-rf", "--help", "r"}, {}, "-", "UTF-8", {"-rf", "--help"}},
        ListCase{"BytesInvalidInUtf8", {"\xff\xfe_v", "\x80v", "w"}, {}, "v", "UTF-8", {"\xff\xfe_v", "\x80v"}},
        ListCase{"LongestName", {name255, "short"}, {}, "qqq", "UTF-8", {name255}},
        ListCase{"GbkTrailByteIsNoMatch", {gbk("丟.txt"), "g.txt"}, {}, "g", "GBK", {"g.txt"}},
        ListCase{"GbkTrailByteIsNoMatchUpper", {gbk("丟.txt"), "G.txt"}, {}, "G", "GBK", {"G.txt"}},
        ListCase{"GbkFullWidthLettersNotFolded", {gbk("Ａ.txt"), gbk("ａ.txt")}, {}, gbk("ａ"), "GBK", {gbk("ａ.txt")}},
        ListCase{"GbkNameAfterDoubleByteCharacter",
                 {gbk("报告2008.doc"), gbk("报告.doc")},
                 {},
                 "2008",
                 "GBK",
                 {gbk("报告2008.doc")}},
        // 丄 (0x81 0x41) and 乤 (0x81 0x61) differ only in the case of a trail byte.
        ListCase{"GbkDoubleByteCharacterNotFolded",
                 {gbk("丄.txt"), gbk("乤.txt"), gbk("x丄")},
                 {},
                 gbk("丄"),
                 "GBK",
                 {gbk("丄.txt"), gbk("x丄")}},
        // Shift-JIS: Ｂ is 0x82 0x61, its trail byte "a"; ｱ is the single byte 0xB1.
        ListCase{"ShiftJisTrailByteIsNoMatch",
                 {"\x82\x61.txt",
                  "\xB1"
                  "a.txt",
                  "A.txt"},
                 {},
                 "a",
                 "SHIFT_JIS",
                 {"\xB1"
                  "a.txt",
                  "A.txt"}},
        // Big5: 兀 is 0xA4 0x61.
        ListCase{"Big5TrailByteIsNoMatch", {"\xA4\x61.txt", "a.txt"}, {}, "A", "BIG5", {"a.txt"}}),
    [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.label); });

TEST_F(SearchTest, GbkBytesOfTheTrailByteCase)
{
    // The case above relies on these bytes: 丟 is 0x81 0x47, its trail byte
    // the letter G.
    EXPECT_EQ(gbk("丟"), std::string("\x81\x47"));
    EXPECT_EQ(gbk("ａ"), std::string("\xA3\xE1"));
}

// A FIFO and a socket are entries like any other: listed, and nothing opens
// them, so nothing waits.
TEST_F(SearchTest, FifoAndSocketAreListedWithoutBlocking)
{
    Watchdog watchdog;
    ASSERT_EQ(mkfifo((dir / "pipe_s").c_str(), 0644), 0);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = dir / "sock_s";
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    touch("file");

    searchAndRefresh(dir.path(), "_s", utf8);
    close(fd);
    EXPECT_EQ(enabledNames(db.rows()), (std::set<std::string>{"pipe_s", "sock_s"}));
}

// The directory handed on to the modify run is absolute, whatever the text.
TEST_F(SearchTest, ResultDirectoryIsAbsolute)
{
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    writeFile(dir / "sub/a", "x");
    WorkingDirectory cwd;
    cwd.moveTo(dir.path());
    const std::string here = platform::currentDirectory();
    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"sub", here + "/sub"}, {"sub/", here + "/sub/"},   {"./sub", here + "/./sub"},
        {".", here + "/."},     {dir / "sub", dir / "sub"},
    };
    for (const Case &c : cases) {
        const ops::SearchResult r = ops::searchFiles(scratch, c.text, "a", utf8);
        EXPECT_EQ(r.outcome, Outcome::Listed) << c.text;
        EXPECT_EQ(r.directory, c.expected) << c.text;
        EXPECT_EQ(r.directory.front(), '/');
    }
}

// A relative text with no working directory to stand on names nothing: it
// must not be read from the root instead.
TEST_F(SearchTest, RelativeTextWithoutWorkingDirectoryDoesNotStart)
{
    db.addRows({"keep"}, true);
    ASSERT_EQ(mkdir((dir / "gone").c_str(), 0755), 0);
    WorkingDirectory cwd;
    cwd.moveTo(dir / "gone");
    ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
    for (const std::string text : {".", "tmp", "./"}) {
        const ops::SearchResult r = ops::searchFiles(scratch, text, "t", utf8);
        EXPECT_EQ(r.outcome, Outcome::NotStarted) << text << " read as " << r.directory;
        EXPECT_EQ(r.code, 2u) << text;
    }
    EXPECT_EQ(db.rows(), (Rows{{"keep", true}}));
}

// A NUL byte would end the path early at the system call: "<dir>\0x" must
// not read <dir>.
TEST_F(SearchTest, DirectoryTextWithNulByteDoesNotStart)
{
    touch("a1");
    const ops::SearchResult r = ops::searchFiles(scratch, dir.path() + std::string("\0x", 2), "a", utf8);
    EXPECT_EQ(r.outcome, Outcome::NotStarted);
    EXPECT_EQ(r.code, 123u);
    EXPECT_TRUE(db.rows().empty());
}

// A scratch query that cannot be reopened: the failure text is shown, and
// the first match then fails on the closed query; with no match the search
// ends quietly.
class SearchWithoutDatabaseTest : public ::testing::Test {
protected:
    RecordingNotices messages;
    TempDir dir;
    TempDir nowhere;
    WiredStore wired{databaseIn(nowhere.path())};
    store::Dataset &scratch = wired.scratch;
    const CodePage utf8 = CodePage::byName("UTF-8");
};

TEST_F(SearchWithoutDatabaseTest, FirstMatchRaisesTheClosedDatasetError)
{
    writeFile(dir / "a.txt", "x");
    EXPECT_EQ(dataErrorOf([&] { ops::searchFiles(scratch, dir.path(), "a", utf8); }),
              QStringLiteral("ADOQueryTemp: Cannot perform this operation on a closed dataset"));
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("数据库打开失败")});
    EXPECT_EQ(descriptorsOn(dir.path()), 0);
    EXPECT_FALSE(exists(databaseIn(nowhere.path()).toStdString()));
}

TEST_F(SearchWithoutDatabaseTest, NoMatchEndsWithoutError)
{
    writeFile(dir / "b.txt", "x");
    ops::SearchResult r{Outcome::NotStarted, {}};
    EXPECT_NO_THROW(r = ops::searchFiles(scratch, dir.path(), "zz", utf8));
    EXPECT_EQ(r.outcome, Outcome::Listed);
    EXPECT_EQ(r.listed, 0);
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("数据库打开失败")});
}

// An error of the data layer while writing ends the search where it arose:
// the rows written before it stay written (the batch is committed on the way
// out), the later rows are neither overwritten nor disabled, and the
// directory is released.
TEST_F(SearchTest, TableWithoutNamelotColumnRaisesAndChangesNothing)
{
    db.exec("DROP TABLE Kelvara; CREATE TABLE Kelvara(FileIndex INTEGER PRIMARY KEY AUTOINCREMENT, "
            "FileEnable BOOLEAN NOT NULL DEFAULT FALSE); INSERT INTO Kelvara(FileEnable) VALUES (1), (0);");
    touch("a1");
    touch("a2");
    EXPECT_EQ(dataErrorOf([&] { ops::searchFiles(scratch, dir.path(), "a", utf8); }),
              QStringLiteral("ADOQueryTemp: Field 'Namelot' not found"));
    EXPECT_EQ(descriptorsOn(dir.path()), 0);
    refresh();
    EXPECT_EQ(list.recordCount(), 1);
}

TEST_F(SearchTest, RefusedUpdateKeepsTheRowsWrittenBeforeIt)
{
    db.addRows({"r1", "r2", "r3", "r4", "r5"}, true);
    db.exec("CREATE TABLE Updates(n INTEGER); INSERT INTO Updates VALUES (0);"
            "CREATE TRIGGER refuse_third BEFORE UPDATE ON Kelvara BEGIN "
            "UPDATE Updates SET n = n + 1; "
            "SELECT RAISE(ABORT, 'third update refused') WHERE (SELECT n FROM Updates) >= 3; END;");
    const std::set<std::string> matching = {"a1", "a2", "a3", "a4"};
    for (const std::string &n : matching)
        touch(n);
    EXPECT_EQ(dataErrorOf([&] { ops::searchFiles(scratch, dir.path(), "a", utf8); }),
              QStringLiteral("third update refused"));
    EXPECT_EQ(descriptorsOn(dir.path()), 0);
    const std::vector<std::string> order = expectedOrder(dir.path(), matching);
    // Read around the store's connection: what another process would see.
    const Rows expected = {{order[0], true}, {order[1], true}, {"r3", true}, {"r4", true}, {"r5", true}};
    EXPECT_EQ(db.rows(), expected);
}

} // namespace

namespace {

// A target holding a character the code page cannot represent is in no name:
// the search lists nothing, and the rows listed before are disabled as by any
// search that matches nothing. (Turning the character into "?" would list
// the names holding a "?".)
TEST_F(SearchTest, TargetOutsideTheCodePageListsNothing)
{
    touch("a?b.txt");
    touch("ab.txt");
    db.addRows({"old_a", "old_b"}, true);
    const ops::SearchResult r = ops::searchFiles(scratch, dir.path(), std::nullopt, utf8);
    EXPECT_EQ(r.outcome, Outcome::Listed);
    EXPECT_EQ(r.listed, 0);
    EXPECT_EQ(db.rows(), (Rows{{"old_a", false}, {"old_b", false}}));
}

// The list's origin names the rows the search enabled: the same rows read
// back through the list give the same fingerprint, and a row changed behind
// the window's back gives another.
TEST_F(SearchTest, OriginFingerprintsTheRowsTheSearchEnabled)
{
    touch("a1");
    touch("a2");
    touch("b1");
    db.addRows({"reused"}, false);
    const ops::SearchResult r = ops::searchFiles(scratch, dir.path(), "a", utf8);
    ASSERT_EQ(r.outcome, Outcome::Listed);
    refresh();
    EXPECT_TRUE(ops::isListFrom(store::filetable::rowsOf(list), r.origin()));
    EXPECT_FALSE(ops::isListFrom(store::filetable::rowsOf(list), ops::ListOrigin{}));

    db.exec("UPDATE Kelvara SET Namelot = CAST('other' AS BLOB) WHERE FileIndex = 1");
    refresh();
    EXPECT_FALSE(ops::isListFrom(store::filetable::rowsOf(list), r.origin()));
}

} // namespace
