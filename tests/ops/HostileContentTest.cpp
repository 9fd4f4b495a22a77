// What a hostile or careless user can leave in the searched directory:
// symbolic links, names of every byte, names at the length limit. Search and
// modify run as the window runs them, old files to be deleted.
#include "OpsFixture.h"

#include "ops/Modify.h"
#include "platform/CopyFile.h"

#include <climits>

using namespace opstest;
using Outcome = ops::ModifyResult::Outcome;
using platform::CodePage;

namespace {

class HostileContentTest : public ListedDirectoryFixture {
protected:
    TempDir outside;

    ops::ModifyResult run(const std::string &target, const std::string &replacement, const CodePage &cp)
    {
        return ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, target, replacement, true, cp);
    }
};

// A link planted at a new name, leading out of the directory: it is not the
// run's to replace, whatever it leads to. The run stops at its row with 80;
// the link and the file it leads to stay as they were, and so does the old
// file.
TEST_F(HostileContentTest, LinkPlantedAtANewNameIsKeptAndSoIsItsTarget)
{
    writeFile(dir / "a1", "listed");
    for (const std::string content : {"keep me", "listed"}) {
        SCOPED_TRACE(content);
        TempDir outside;
        writeFile(outside / "victim", content);
        ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / "b1").c_str()), 0);
        search("a", utf8);
        ASSERT_EQ(listedNames(), std::vector<std::string>{"a1"});

        const ops::ModifyResult r = run("a", "b", utf8);

        EXPECT_EQ(r.outcome, Outcome::CopyFailed);
        EXPECT_EQ(r.code, 80u);
        struct stat st;
        ASSERT_EQ(lstat((dir / "b1").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(readFile(dir / "a1"), "listed");
        EXPECT_EQ(dir.names(), (std::set<std::string>{"a1", "b1"}));
        EXPECT_EQ(readFile(outside / "victim"), content);
        EXPECT_EQ(outside.names(), std::set<std::string>{"victim"});
        ASSERT_EQ(unlink((dir / "b1").c_str()), 0);
    }
}

// A link as a listed entry is copied as the file it leads to when that is a
// regular file; the delete then keeps the link (only a regular file's name
// is ever removed) and counts it, and the file outside is never touched.
// A link to anything else stops the run at its row.
TEST_F(HostileContentTest, ListedLinksAreCopiedAsTheirFileOrStopTheRun)
{
    Watchdog watchdog;
    writeFile(outside / "file", "outside content");
    ASSERT_EQ(mkdir((outside / "directory").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((outside / "fifo").c_str(), 0644), 0);
    struct Case {
        const char *label;
        std::string leadsTo;
        Outcome outcome;
        std::uint32_t code;
    };
    const std::vector<Case> cases = {
        {"regular file", outside / "file", Outcome::Finished, 0},
        {"relative link to a file", "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/file",
         Outcome::Finished, 0},
        {"directory", outside / "directory", Outcome::CopyFailed, 5},
        {"fifo", outside / "fifo", Outcome::CopyFailed, 5},
        {"device", "/dev/zero", Outcome::CopyFailed, 5},
        {"nothing", outside / "missing", Outcome::CopyFailed, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir fresh;
        ASSERT_EQ(symlink(c.leadsTo.c_str(), (fresh / "link_a").c_str()), 0);
        db.exec("DELETE FROM Kelvara");
        const ops::SearchResult r = searchAndRefresh(fresh.path(), "a", utf8);
        ASSERT_EQ(listedNames(), std::vector<std::string>{"link_a"});
        const Rows rows = db.rows();

        const ops::ModifyResult m =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), r.directory, "a", "b", true, utf8);

        EXPECT_EQ(m.outcome, c.outcome);
        EXPECT_EQ(m.code, c.code);
        if (c.outcome == Outcome::Finished) {
            struct stat st;
            ASSERT_EQ(lstat((fresh / "link_b").c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(readFile(fresh / "link_b"), "outside content");
            EXPECT_EQ(fresh.names(), (std::set<std::string>{"link_a", "link_b"}));
            ASSERT_EQ(lstat((fresh / "link_a").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(m.oldFilesKept, 1);
            EXPECT_EQ(m.keptCode, 5u);
        } else {
            EXPECT_EQ(fresh.names(), std::set<std::string>{"link_a"});
            EXPECT_EQ(db.rows(), rows);
        }
        EXPECT_EQ(readFile(outside / "file"), "outside content");
        EXPECT_EQ(outside.names(), (std::set<std::string>{"file", "directory", "fifo"}));
    }
}

// Names holding each byte from 0x01 to 0xFF but "/", and one name holding all
// of them: listed with their exact bytes, copied and deleted, in GBK and in
// UTF-8, whatever the bytes mean there.
TEST_F(HostileContentTest, NamesOfEveryByteAreListedAndRenamed)
{
    std::string everyByte;
    for (int b = 1; b <= 0xFF; ++b)
        if (b != '/')
            everyByte += char(b);
    ASSERT_EQ(everyByte.size(), 254u);
    for (const CodePage *cp : {&gbkPage, &utf8}) {
        SCOPED_TRACE(cp->name());
        // "07" and then the byte: the run turns "07" into "70", which no
        // byte can make collide with another name.
        db.exec("DELETE FROM Kelvara");
        TempDir fresh;
        std::set<std::string> expected;
        for (const char b : everyByte) {
            const std::string name = std::string("07") + b + "x";
            writeFile(fresh / name, name);
            expected.insert(std::string("70") + b + "x");
        }
        ops::SearchResult r = searchAndRefresh(fresh.path(), "07", *cp);
        EXPECT_EQ(r.listed, 254);
        std::vector<std::string> listed = listedNames();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), 254u);
        EXPECT_EQ(
            ops::modifyFiles(connection, store::filetable::rowsOf(list), r.directory, "07", "70", true, *cp).outcome,
            Outcome::Finished);
        EXPECT_EQ(fresh.names(), expected);
        for (const char b : everyByte)
            EXPECT_EQ(readFile(fresh / (std::string("70") + b + "x")), std::string("07") + b + "x") << int(b);

        // The one name of all the bytes: "78" appears once, where no
        // double-byte character can begin before it.
        db.exec("DELETE FROM Kelvara");
        TempDir single;
        writeFile(single / everyByte, "every byte");
        std::string renamed = everyByte;
        const std::size_t at = renamed.find("78");
        renamed.replace(at, 2, "87");
        r = searchAndRefresh(single.path(), "78", *cp);
        EXPECT_EQ(listedNames(), std::vector<std::string>{everyByte});
        EXPECT_EQ(
            ops::modifyFiles(connection, store::filetable::rowsOf(list), r.directory, "78", "87", true, *cp).outcome,
            Outcome::Finished);
        EXPECT_EQ(single.names(), std::set<std::string>{renamed});
        EXPECT_EQ(readFile(single / renamed), "every byte");
    }
}

// A name of 255 bytes whose new name would be longer: the run's look stops
// at its row with 206 before anything changes, as it stops at a clash: no
// copy is made of the rows before it, nothing is deleted, no row changes.
TEST_F(HostileContentTest, NewNameLongerThanTheLimitStopsTheRunWithNothingLost)
{
    const std::string longest = "a" + std::string(NAME_MAX - 1, 'x');
    ASSERT_EQ(longest.size(), 255u);
    for (const std::string &n : {std::string("a1"), longest, std::string("a3")})
        writeFile(dir / n, "content of " + n.substr(0, 2));
    db.addRows({"a1", longest, "a3"}, true);
    refresh();
    directory = dir.path();
    const Rows rows = db.rows();

    const ops::ModifyResult r = run("a", "bb", utf8);

    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 206u);
    EXPECT_EQ(r.failedRow, keyAt(1));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a1", longest, "a3"}));
    EXPECT_EQ(readFile(dir / longest), "content of ax");
    EXPECT_EQ(db.rows(), rows);
}

// The copy's temporary file, left behind by a run that was killed, is not
// listed: it would otherwise be given a new name of its own. A run whose new
// name needs no temporary file (a link here) leaves it alone.
TEST_F(HostileContentTest, LeftoverTemporaryFileIsNotListed)
{
    const std::string leftover = platform::copyTemporaryName("b1");
    writeFile(dir / "a1", "content");
    writeFile(dir / leftover, "half a copy");
    search("a", utf8);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"a1"});
    EXPECT_EQ(run("a", "b", utf8).outcome, Outcome::Finished);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"b1", leftover}));
    EXPECT_EQ(readFile(dir / "b1"), "content");
    EXPECT_EQ(readFile(dir / leftover), "half a copy");
}

} // namespace
