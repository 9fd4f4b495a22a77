#include "app/UndoTexts.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using Why = ops::KeptFile::Why;

const platform::CodePage &gbk()
{
    static const platform::CodePage page = platform::CodePage::byName("GBK");
    return page;
}

TEST(UndoTextsTest, MenuItemCountsTheFilesOfTheRun)
{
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
    EXPECT_EQ(undotexts::undone(0, {}, 3, gbk()), QStringLiteral("上次修改已撤销"));

    const std::vector<ops::KeptFile> reasons = {
        {"a1.txt", "b1.txt", Why::Changed, 0},    {"a2.txt", "b2.txt", Why::NameTaken, 0},
        {"a3.txt", "b3.txt", Why::Differs, 0},    {"a4.txt", "b4.txt", Why::Refused, 5},
        {"a5.txt", "\xB1\xA8.txt", Why::Gone, 0},
    };
    EXPECT_EQ(undotexts::undone(5, reasons, 1, gbk()), QStringLiteral("上次修改已撤销，有 5 个文件未能还原\n"
                                                                      "b1.txt：修改后已被改动\n"
                                                                      "b2.txt：原名称 a2.txt 已被占用\n"
                                                                      "b3.txt：与原文件 a3.txt 的内容不同\n"
                                                                      "b4.txt：无法还原，失败号为：5\n"
                                                                      "报.txt：已不存在"));

    std::vector<ops::KeptFile> many(7, ops::KeptFile{"a.txt", "b.txt", Why::Changed, 0});
    const QStringList lines = undotexts::undone(7, many, 2, gbk()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1 + int(undotexts::kNamedKept) + 1);
    EXPECT_EQ(lines.front(), QStringLiteral("上次修改已撤销，有 7 个文件未能还原"));
    EXPECT_EQ(lines.back(), QStringLiteral("……"));

    // Not one file back: the undo did not happen, whatever it named.
    const QStringList none = undotexts::undone(2, {reasons[0], reasons[3]}, 0, gbk()).split(QLatin1Char('\n'));
    EXPECT_EQ(none,
              (QStringList{QStringLiteral("未能撤销上次修改，有 2 个文件未能还原"),
                           QStringLiteral("b1.txt：修改后已被改动"), QStringLiteral("b4.txt：无法还原，失败号为：5")}));
}

} // namespace
