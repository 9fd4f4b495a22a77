#include "CliFixture.h"

#include "cli/ExitStatus.h"
#include "ops/Modify.h"
#include "ops/Search.h"
#include "ops/Undo.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/RunJournal.h"

#include "JournalAtOnce.h"
#include "JournalSql.h"
#include "LiveOwner.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <set>

namespace {

using clitest::Called;
using clitest::CliFixture;
using Names = std::set<std::string>;

// The lines of an output; those of the files come in the folder's listing
// order, which is the file system's.
std::multiset<std::string> linesOf(const std::string &text)
{
    std::multiset<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.insert(text.substr(at, end - at));
    }
    return lines;
}

// The run as the window makes it: a search written into the table, the list
// read back, the run over it, through the window's store.
struct WindowEngine {
    explicit WindowEngine(const QString &database) : wired(database) {}

    ops::ModifyResult modify(const std::string &directory, const std::string &target, const std::string &replacement,
                             bool deleteOld, const platform::CodePage &codePage)
    {
        const ops::SearchResult searched = ops::searchFiles(wired.scratch, directory, target, codePage);
        wired.refresh();
        const store::filetable::ListedRows rows = store::filetable::rowsOf(wired.list);
        return ops::modifyListedFiles(wired.connection, rows, searched.origin(), target, replacement, deleteOld,
                                      codePage);
    }
    ops::UndoResult undo() { return ops::undoLastRun(wired.scratch); }

    WiredStore wired;
};

TEST_F(CliFixture, ADryRunShowsThePreviewAndChangesNothing)
{
    makeFiles({"a1.txt", "A2.txt", "b.txt"});
    const Names before = files.names();
    for (const bool deleteOld : {false, true}) {
        SCOPED_TRACE(deleteOld ? "--delete" : "copies");
        // Options may follow the operands.
        std::vector<std::string> args{"rename", files.path(), "a", "x"};
        if (deleteOld)
            args.push_back("--delete");
        const Called called = call(args);
        EXPECT_EQ(called.status, cli::Ok) << called.err;
        // The preview window's words: its folder, a line a file, the sum.
        const std::string folder = "目录：" + files.path();
        const std::string way = deleteOld ? "重命名" : "复制";
        EXPECT_EQ(called.out.substr(0, folder.size() + 1), folder + "\n");
        EXPECT_EQ(linesOf(called.out),
                  (std::multiset<std::string>{folder, "a1.txt\tx1.txt\t将" + way, "A2.txt\tx2.txt\t将" + way,
                                              "全部 2 个文件将" + way}));
        EXPECT_EQ(files.names(), before);
    }
    EXPECT_EQ(call({"status"}).out, "database: " + database() + "\njournal: empty\n");
}

TEST_F(CliFixture, ARunRenamesLeavesTheWindowsListAndSaysSo)
{
    makeFiles({"a1.txt", "a2.txt", "b.txt"});
    db.addRows({"shown1", "shown2"}, true);
    const TestDatabase::Rows listed = db.rows();

    const Called called = call({"rename", "--apply", "--delete", files.path(), "a", "x"});
    EXPECT_EQ(called.status, cli::Ok) << called.err;
    EXPECT_EQ(called.out, "文件名称修改成功\n" + files.path() + "\n共 2 个文件\n");
    EXPECT_EQ(called.err, "");
    EXPECT_EQ(files.names(), (Names{"x1.txt", "x2.txt", "b.txt"}));
    EXPECT_EQ(readFile(files / "x1.txt"), "content of a1.txt");
    // The window's list is neither replaced nor disabled.
    EXPECT_EQ(db.rows(), listed);
}

TEST_F(CliFixture, UndoAndRedoReachTheRunsOfTheWindowAndOfTheCommand)
{
    makeFiles({"a1.txt", "a2.txt"});
    WindowEngine window(db.path());
    ASSERT_EQ(window.modify(files.path(), "a", "x", true, codePage).outcome, ops::ModifyResult::Outcome::Finished);
    ASSERT_EQ(files.names(), (Names{"x1.txt", "x2.txt"}));

    // Said first, done only with --apply.
    Called called = call({"undo"});
    EXPECT_EQ(called.status, cli::Ok);
    EXPECT_EQ(called.out, "撤销上次修改？\n" + files.path() + "\n共 2 个文件\n");
    EXPECT_EQ(files.names(), (Names{"x1.txt", "x2.txt"}));

    called = call({"undo", "--apply"});
    EXPECT_EQ(called.status, cli::Ok) << called.err;
    EXPECT_EQ(called.out, "上次修改已撤销\n" + files.path() + "\n共 2 个文件\n");
    EXPECT_EQ(files.names(), (Names{"a1.txt", "a2.txt"}));

    called = call({"redo"});
    EXPECT_EQ(linesOf(called.out), (std::multiset<std::string>{files.path(), "共 2 个文件", "a1.txt", "a2.txt"}));
    EXPECT_EQ(files.names(), (Names{"a1.txt", "a2.txt"}));
    called = call({"redo", "--apply"});
    EXPECT_EQ(called.status, cli::Ok) << called.err;
    EXPECT_EQ(files.names(), (Names{"x1.txt", "x2.txt"}));

    // The window takes back what the command redid.
    EXPECT_EQ(window.undo().outcome, ops::UndoResult::Outcome::Undone);
    EXPECT_EQ(files.names(), (Names{"a1.txt", "a2.txt"}));
    EXPECT_EQ(call({"redo", "--apply"}).status, cli::Ok);
    EXPECT_EQ(files.names(), (Names{"x1.txt", "x2.txt"}));
    EXPECT_EQ(call({"undo", "--apply"}).status, cli::Ok);

    // A run of the command, undone by the window.
    ASSERT_EQ(call({"rename", "--apply", files.path(), "a", "y"}).status, cli::Ok);
    EXPECT_EQ(files.names(), (Names{"a1.txt", "a2.txt", "y1.txt", "y2.txt"}));
    EXPECT_EQ(window.undo().outcome, ops::UndoResult::Outcome::Undone);
    EXPECT_EQ(files.names(), (Names{"a1.txt", "a2.txt"}));

    // Nothing left to undo: said as the window says it, by nothing.
    called = call({"undo", "--apply"});
    EXPECT_EQ(called.status, cli::Ok);
    EXPECT_EQ(called.out, "");
    EXPECT_EQ(files.names(), (Names{"a1.txt", "a2.txt"}));
}

// A new name that is taken stops the run before anything changes, with the
// window's message and the status of a stop; the dry run foretells it.
TEST_F(CliFixture, AStopGivesTheWindowsMessageAndItsStatus)
{
    makeFiles({"a1.txt", "a2.txt", "x2.txt"});
    const Names before = files.names();
    const Called dry = call({"rename", "--delete", files.path(), "a", "x"});
    EXPECT_EQ(dry.status, cli::Stopped);
    EXPECT_NE(dry.out.find("a2.txt\tx2.txt\t在此停止：新文件生成失败，失败号为：80（“x2.txt”已存在）\n"),
              std::string::npos)
        << dry.out;

    const Called called = call({"rename", "--apply", "--delete", files.path(), "a", "x"});
    EXPECT_EQ(called.status, cli::Stopped);
    EXPECT_EQ(called.out, "");
    EXPECT_EQ(called.firstError(), "新文件生成失败，失败号为：80");
    EXPECT_NE(called.err.find("原名称：a2.txt\n新名称：x2.txt\n"), std::string::npos) << called.err;
    EXPECT_EQ(files.names(), before);

    // For programs: the file it stopped at, with its number, from the journal.
    const Called json = call({"rename", "--apply", "--delete", "--json", files.path(), "a", "x"});
    EXPECT_EQ(json.status, cli::Stopped);
    const QJsonObject top = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(top["outcome"].toString(), QStringLiteral("stopped"));
    EXPECT_EQ(top["error"].toInt(), 80);
    std::map<std::string, std::string> results;
    for (const QJsonValue file : top["files"].toArray())
        results[file["old"].toString().toStdString()] = file["result"].toString().toStdString();
    EXPECT_EQ(results["a2.txt"], "stop");
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(files.names(), before);
}

// Killed in the middle of its renames, a run is ended by the next call,
// whatever it is, before anything else: taken back whole.
TEST_F(CliFixture, ARunKilledHalfWayIsTakenBackByTheNextCall)
{
    makeNumbered(200);
    const Names before = files.names();

    ASSERT_EQ(killedAtRename(50, {"rename", "--apply", "--delete", files.path(), "a", "x"}), 1000 + SIGKILL);
    ASSERT_NE(files.names(), before);

    const Called called = call({"status"});
    EXPECT_EQ(called.status, cli::Ok);
    EXPECT_EQ(called.firstError(), "上次修改未完成，已撤销");
    EXPECT_EQ(files.names(), before);
    EXPECT_NE(called.out.find("phase: undone"), std::string::npos) << called.out;
}

// A journal that is not what the program writes is reported with the
// window's message and dropped; nothing is done on its strength.
TEST_F(CliFixture, ADamagedJournalIsReportedAndNothingIsTouched)
{
    makeNumbered(100);
    ASSERT_EQ(killedAtRename(20, {"rename", "--apply", "--delete", files.path(), "a", "x"}), 1000 + SIGKILL);
    db.exec(journalSql("UPDATE %1 SET Data = substr(Data, 1, length(Data) / 2) WHERE Entry <> 0"));
    const Names killed = files.names();

    const Called called = call({"status"});
    EXPECT_EQ(called.status, cli::Ok);
    EXPECT_EQ(called.err, "上次修改的记录已损坏，未作任何更改\n");
    EXPECT_EQ(files.names(), killed);
    EXPECT_EQ(call({"status"}).out, "database: " + database() + "\njournal: empty\n");
}

// An unfinished run whose program cannot be proven to have ended is left
// alone without --yes, and ended with it.
TEST_F(CliFixture, AnUnprovenRunIsEndedOnlyWithYes)
{
    makeFiles({"a1.txt", "a2.txt", "a3.txt"});
    const Names before = files.names();
    ASSERT_EQ(killedAtRename(2, {"rename", "--apply", "--delete", files.path(), "a", "x"}), 1000 + SIGKILL);
    db.exec(journalSql("UPDATE %1 SET Owner = CAST('an earlier start' AS BLOB) WHERE Entry = 0"));

    for (const std::vector<std::string> &args : {std::vector<std::string>{"rename", "--apply", files.path(), "a", "y"},
                                                 std::vector<std::string>{"undo", "--apply"}}) {
        const Called called = call(args);
        EXPECT_EQ(called.status, cli::LeftAlone) << args[0];
        EXPECT_EQ(called.out, "");
    }
    EXPECT_EQ(call({"status"}).status, cli::Ok);
    Called called = call({"status", "--json"});
    EXPECT_NE(called.out.find("\"unfinished\":true"), std::string::npos) << called.out;

    called = call({"status", "--yes"});
    EXPECT_EQ(called.status, cli::Ok);
    EXPECT_EQ(called.firstError(), "上次修改未完成，已撤销");
    EXPECT_EQ(files.names(), before);
}

// Ctrl+C takes the run back as 取消 does.
TEST_F(CliFixture, AnInterruptTakesTheRunBack)
{
    makeNumbered(300);
    const Names before = files.names();
    clitest::SignalAtRename hook(SIGINT, 3);
    HookScope scope(&hook);
    const Called called = call({"rename", "--apply", "--delete", files.path(), "a", "x"});
    EXPECT_EQ(called.status, cli::Cancelled);
    EXPECT_EQ(called.firstError(), "修改已取消");
    EXPECT_EQ(files.names(), before);
}

// Two undos at once act on the run once: one takes it back; the other finds
// nothing left to undo, or, while the first still holds the run, the journal
// busy (exit 3), and acts on nothing either way.
TEST_F(CliFixture, TwoCallsAtOnceNeverActOnOneRunTwice)
{
    const std::vector<std::string> names = makeNumbered(500);
    const Names before = files.names();
    ASSERT_EQ(call({"rename", "--apply", "--delete", files.path(), "a", "x"}).status, cli::Ok);

    TempDir outputs;
    const pid_t first = callInChild({"undo", "--apply", "--json"}, outputs / "first");
    const pid_t second = callInChild({"undo", "--apply", "--json"}, outputs / "second");
    const int statuses[] = {statusOf(first), statusOf(second)};
    std::size_t undone = 0, restored = 0;
    int i = 0;
    for (const char *output : {"first", "second"}) {
        const QJsonObject document =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(outputs / output))).object();
        const std::string outcome = document["outcome"].toString().toStdString();
        const int status = statuses[i++];
        SCOPED_TRACE(std::string(output) + ": " + outcome);
        if (outcome == "undone") {
            ++undone;
            EXPECT_EQ(status, cli::Ok);
        } else if (outcome == "nothing-to-undo") {
            EXPECT_EQ(status, cli::Ok);
        } else {
            EXPECT_EQ(outcome, "journal-busy");
            EXPECT_EQ(status, cli::LeftAlone);
        }
        restored += std::size_t(document["sum"].toObject()["restored"].toInt());
    }
    EXPECT_EQ(undone, 1U);
    EXPECT_EQ(restored, names.size());
    EXPECT_EQ(files.names(), before);
}

// Beside a window at work on its run (another live process owns the
// unfinished run), a call neither ends that run nor starts one of its own.
TEST_F(CliFixture, ACallBesideARunAtWorkLeavesItAlone)
{
    makeFiles({"a1.txt", "b1.txt"});
    const LiveOwner window;
    ASSERT_FALSE(window.owner().empty());
    std::vector<store::RunJournal::File> plan(1);
    plan[0].oldName = "a1.txt";
    plan[0].newName = "x1.txt";
    {
        store::Connection writer(db.path());
        ASSERT_TRUE(writePlan(store::RunJournal(writer), files.path(), true, plan, window.owner()));
    }
    const Names before = files.names();

    Called called = call({"rename", "--apply", "--delete", files.path(), "b", "y"});
    EXPECT_EQ(called.status, cli::LeftAlone);
    EXPECT_EQ(called.firstError(), "上次修改正由另一个程序进行，未作任何更改");
    for (const char *command : {"undo", "redo"}) {
        called = call({command, "--apply"});
        EXPECT_EQ(called.status, cli::LeftAlone) << command;
        EXPECT_EQ(called.firstError(), "上次修改正由另一个程序进行，未作任何更改");
    }
    called = call({"status"});
    EXPECT_EQ(called.err, "");
    EXPECT_NE(called.out.find("phase: making (unfinished, owner running)"), std::string::npos) << called.out;
    EXPECT_EQ(files.names(), before);
}

// JSON that a parser reads, names in a code page other than UTF-8 carried
// whole in their _hex fields beside a display form.
TEST_F(CliFixture, JsonCarriesNamesWhole)
{
    codePage = platform::CodePage::byName("GBK");
    const std::string oldName = codePage.encode(QStringLiteral("照片a.jpg")).value();
    const std::string newName = codePage.encode(QStringLiteral("照片b.jpg")).value();
    makeFiles({oldName, "other.txt"});
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "--apply" : "dry run");
        std::vector<std::string> args{"rename", "--json", "--delete", files.path(), "A", "b"};
        if (apply)
            args.insert(args.begin() + 1, "--apply");
        const Called called = call(args);
        ASSERT_EQ(called.status, cli::Ok) << called.err;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(called.out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << called.out;
        const QJsonObject top = document.object();
        EXPECT_EQ(top["command"].toString(), QStringLiteral("rename"));
        EXPECT_EQ(top["apply"].toBool(), apply);
        EXPECT_EQ(top["outcome"].toString(), QStringLiteral("finished"));
        EXPECT_EQ(QByteArray::fromHex(top["folder_hex"].toString().toLatin1()).toStdString(), files.path());
        const QJsonArray list = top["files"].toArray();
        ASSERT_EQ(list.size(), 1);
        const QJsonObject file = list[0].toObject();
        EXPECT_EQ(QByteArray::fromHex(file["old_hex"].toString().toLatin1()).toStdString(), oldName);
        EXPECT_EQ(QByteArray::fromHex(file["new_hex"].toString().toLatin1()).toStdString(), newName);
        EXPECT_EQ(file["old"].toString(), QStringLiteral("照片a.jpg"));
        EXPECT_EQ(file["result"].toString(), QStringLiteral("rename"));
        EXPECT_EQ(top["sum"].toObject()["rename"].toInt(), 1);
    }
    EXPECT_EQ(files.names(), (Names{newName, "other.txt"}));
}

TEST_F(CliFixture, BadUsageGivesOneLineAndTheUsage)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"rename", "dir", "a"},
        {"rename", "--bogus", "dir", "a", "b"},
        {"status", "extra"},
        {"undo", "--delete"},
        {"status", "--apply"},
        {"rename", "dir", "a", "b", "--database"},
    };
    for (const std::vector<std::string> &args : cases) {
        const Called called = callBare(args);
        SCOPED_TRACE(called.err);
        EXPECT_EQ(called.status, cli::Usage);
        EXPECT_EQ(called.out, "");
        EXPECT_EQ(called.firstError().rfind("namelot-cli: ", 0), 0u);
        EXPECT_EQ(called.err.substr(called.err.find('\n') + 1, 6), "usage:");
    }
    // An empty target is asked for as the window asks.
    const Called called = call({"rename", files.path(), "", "b"});
    EXPECT_EQ(called.status, cli::Usage);
    EXPECT_EQ(called.firstError(), "请输入要搜索的目标字符");
}

// A database that is missing or not one: the window's message, a status of
// its own, and the file as it was.
TEST_F(CliFixture, ADatabaseThatCannotBeUsedIsLeftAsItIs)
{
    makeFiles({"a1.txt"});
    const std::string missing = files / "none.mdb";
    const std::string foreign = files / "foreign.mdb";
    writeFile(foreign, "not a database at all");
    for (const std::string &path : {missing, foreign}) {
        const Called called = callBare({"rename", "--apply", "--database", path, files.path(), "a", "x"});
        EXPECT_EQ(called.status, cli::DatabaseError) << path;
        EXPECT_EQ(called.firstError(), "数据库打开失败");
    }
    EXPECT_EQ(files.names(), (Names{"a1.txt", "foreign.mdb"}));
    EXPECT_EQ(readFile(foreign), "not a database at all");
}

} // namespace
