/*
 * Tests the Chinese texts shown around undo: the menu item, the question before an undo, and what
 * an undo or a recovery at start came to. Each case calls an undotexts or runtexts function with
 * fixed values and compares the whole text with an exact string. Folder and file names are byte
 * strings, decoded through the code page passed in, mostly the shared GBK page from gbk(). The
 * last test builds real folders and a symlink in a temporary folder to check how folderText
 * resolves paths.
 */
#include "app/RunTexts.h"
#include "app/UndoTexts.h"

#include "platform/CodePage.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>

namespace {

using Why = ops::KeptFile::Why;

const platform::CodePage &gbk()
{
    // A function-local static is built once, on the first call, so every test shares one page
    // instead of looking it up by name each time.
    static const platform::CodePage page = platform::CodePage::byName("GBK");
    return page;
}

TEST(UndoTextsTest, MenuItemCountsTheFilesOfTheRun)
{
    // With no run the text carries no count; with a run its count is added in full-width
    // parentheses, written as plain digits, e.g. 20000.
    EXPECT_EQ(undotexts::actionText(std::nullopt), QStringLiteral("撤销上次修改"));
    EXPECT_EQ(undotexts::actionText(ops::UndoableRun{"/home/u/a", 20000, false}),
              QStringLiteral("撤销上次修改（20000 个文件）"));
}

// The folder is shown through the code page its bytes are in.
TEST(UndoTextsTest, QuestionNamesTheFolderAndTheCount)
{
    const ops::UndoableRun run{"/home/u/\xB1\xA8\xB8\xE6", 3, false}; // 报告 in GBK
    EXPECT_EQ(undotexts::question(run, gbk()), QStringLiteral("撤销上次修改？\n/home/u/报告\n共 3 个文件"));
}

// Each file that stayed is named under the name it bears now, with why; no
// more than a few are named, and "……" says there are more.
TEST(UndoTextsTest, OutcomeNamesTheFirstFilesThatStayedAndWhy)
{
    // The arguments are the number kept, the kept files, the number restored, the folder and the
    // run's count; an empty folder with count 0 leaves out the folder and count lines.
    EXPECT_EQ(undotexts::undone(0, {}, 3, {}, 0, gbk()), QStringLiteral("上次修改已撤销"));

    // Each entry holds the old name, the name the file bears now, why it stayed, and a failure
    // number, which only Refused shows.
    const std::vector<ops::KeptFile> reasons = {
        {"a1.txt", "b1.txt", Why::Changed, 0},    {"a2.txt", "b2.txt", Why::NameTaken, 0},
        {"a3.txt", "b3.txt", Why::Differs, 0},    {"a4.txt", "b4.txt", Why::Refused, 5},
        {"a5.txt", "\xB1\xA8.txt", Why::Gone, 0},
    };
    // The second name of each entry is printed, decoded through GBK, so the last entry tests
    // decoding.
    EXPECT_EQ(undotexts::undone(5, reasons, 1, {}, 0, gbk()), QStringLiteral("上次修改已撤销，有 5 个文件未能还原\n"
                                                                             "b1.txt：修改后已被改动\n"
                                                                             "b2.txt：原名称 a2.txt 已被占用\n"
                                                                             "b3.txt：与原文件 a3.txt 的内容不同\n"
                                                                             "b4.txt：无法还原，失败号为：5\n"
                                                                             "报.txt：已不存在"));

    std::vector<ops::KeptFile> many(7, ops::KeptFile{"a.txt", "b.txt", Why::Changed, 0});
    const QStringList lines = undotexts::undone(7, many, 2, {}, 0, gbk()).split(QLatin1Char('\n'));
    // With seven kept files: the heading, then kNamedKept named files, then one ellipsis line.
    ASSERT_EQ(lines.size(), 1 + int(undotexts::kNamedKept) + 1);
    EXPECT_EQ(lines.front(), QStringLiteral("上次修改已撤销，有 7 个文件未能还原"));
    EXPECT_EQ(lines.back(), QStringLiteral("……"));

    // Not one file back: the undo did not happen, whatever it named.
    const QStringList none = undotexts::undone(2, {reasons[0], reasons[3]}, 0, {}, 0, gbk()).split(QLatin1Char('\n'));
    // A restored count of 0 turns the heading into the failure wording, but the kept files are
    // still listed.
    EXPECT_EQ(none,
              (QStringList{QStringLiteral("未能撤销上次修改，有 2 个文件未能还原"),
                           QStringLiteral("b1.txt：修改后已被改动"), QStringLiteral("b4.txt：无法还原，失败号为：5")}));
}

// After the first line, the run's folder and count: an undo's outcome, a
// recovery's, any message (a redo's).
TEST(UndoTextsTest, OutcomesNameTheFolderAndCountAfterTheirFirstLine)
{
    using Outcome = ops::RecoveryResult::Outcome;
    const std::string folder = "/home/u/\xB1\xA8\xB8\xE6"; // 报告 in GBK
    const std::vector<ops::KeptFile> two = {{"a1.txt", "b1.txt", Why::Changed, 0},
                                            {"a2.txt", "b2.txt", Why::Refused, 5}};
    ops::RecoveryResult undoneRun{Outcome::RunUndone, folder, 4932};
    // The copy differs from undoneRun only in its kept count and files, so the two cases isolate
    // that part of the text.
    ops::RecoveryResult keptRun = undoneRun;
    keptRun.kept = 2;
    keptRun.keptFiles = two;
    ops::RecoveryResult finishedRun{Outcome::RunFinished, folder, 3};
    ops::RecoveryResult finishedUndo{Outcome::UndoFinished, folder, 3};
    // An undo finished at the start reads exactly like an ordinary finished undo.
    finishedUndo.restoredFiles = 3;
    // `what` is streamed into any failure, to tell which case failed.
    const struct {
        const char *what;
        QString text;
        QString expected;
    } cases[] = {
        {"an undo", undotexts::undone(0, {}, 3, folder, 3, gbk()),
         QStringLiteral("上次修改已撤销\n/home/u/报告\n共 3 个文件")},
        {"an undo that left files", undotexts::undone(2, two, 1, folder, 3, gbk()),
         QStringLiteral("上次修改已撤销，有 2 个文件未能还原\n/home/u/报告\n共 3 个文件\n"
                        "b1.txt：修改后已被改动\nb2.txt：无法还原，失败号为：5")},
        {"a run taken back at the start", undotexts::recovered(undoneRun, gbk()),
         QStringLiteral("上次修改未完成，已撤销\n/home/u/报告\n共 4932 个文件")},
        {"one that left files", undotexts::recovered(keptRun, gbk()),
         QStringLiteral("上次修改未完成，已撤销，有 2 个文件未能还原\n/home/u/报告\n共 4932 个文件\n"
                        "b1.txt：修改后已被改动\nb2.txt：无法还原，失败号为：5")},
        {"a run finished at the start", undotexts::recovered(finishedRun, gbk()),
         QStringLiteral("上次修改未完成，已完成\n/home/u/报告\n共 3 个文件")},
        {"an undo finished at the start", undotexts::recovered(finishedUndo, gbk()),
         QStringLiteral("上次修改已撤销\n/home/u/报告\n共 3 个文件")},
        {"a folder not known", undotexts::recovered({Outcome::RunFinished}, gbk()),
         QStringLiteral("上次修改未完成，已完成")},
        {"nothing recovered", undotexts::recovered({Outcome::Nothing, folder, 3}, gbk()), QString()},
        {"a redo's message",
         undotexts::afterFirstLine(QStringLiteral("新文件生成失败，失败号为：80\n原名称：a"),
                                   undotexts::folderLines(folder, 2, gbk())),
         QStringLiteral("新文件生成失败，失败号为：80\n/home/u/报告\n共 2 个文件\n原名称：a")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
}

// A folder is named as it is, without "." and ".." or a detour through a
// link; one that is gone, as recorded.
TEST(FolderTextTest, NamesTheFolderCleanly)
{
    // UTF-8, so the expected text is the same bytes read back from std::filesystem.
    const platform::CodePage utf8 = platform::CodePage::byName("UTF-8");
    TempDir top;
    std::filesystem::create_directories(top / "run");
    std::filesystem::create_directories(top / "照片");
    // A link to 照片, to check that the link is resolved rather than named.
    std::filesystem::create_directory_symlink(top / "照片", top / "link");
    // The expected text comes from canonical, because the temporary folder's own path may itself
    // pass through links.
    const QString photos = QString::fromStdString(std::filesystem::canonical(top / "照片").string());
    EXPECT_EQ(runtexts::folderText(top / "run/../照片", utf8), photos);
    EXPECT_EQ(runtexts::folderText(top / "./照片/", utf8), photos);
    EXPECT_EQ(runtexts::folderText(top / "link", utf8), photos);
    // A folder that does not exist cannot be resolved on disk; only its "." parts are dropped from
    // the path.
    EXPECT_EQ(runtexts::folderText("/no/such/./folder", utf8), QStringLiteral("/no/such/folder"));
}

} // namespace
