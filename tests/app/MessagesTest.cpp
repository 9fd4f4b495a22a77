/*
 * Tests the text and display helpers behind the program's message boxes and reports.
 * errorReportText appends a full stop to some texts, and store failure notices are routed to the
 * current message service. pathsBreakAtSlashes glues paths so that line wrapping only breaks them
 * after a "/". Modal boxes are checked for width, text format and font.
 */
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/MessageBoxes.h"
#include "app/Messages.h"

#include "store/PublicFunction.h"

#include "RecordingMessages.h"
#include "WiredStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>

#include <utility>
#include <vector>

namespace {

TEST(ErrorReportTextTest, FullStopAfterTextsEndingAboveTheDot)
{
    // A full stop is added after a letter, a digit, a CJK character or "?". Texts ending in ".",
    // "!" or "-" are left unchanged, and so is an empty text.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("ADOQueryTemp: Cannot perform this operation on a closed dataset"),
         QStringLiteral("ADOQueryTemp: Cannot perform this operation on a closed dataset.")},
        {QStringLiteral("error 5"), QStringLiteral("error 5.")},
        {QStringLiteral("数据库打开失败"), QStringLiteral("数据库打开失败.")},
        {QStringLiteral("done."), QStringLiteral("done.")},
        {QStringLiteral("what?"), QStringLiteral("what?.")},
        {QStringLiteral("stop!"), QStringLiteral("stop!")},
        {QStringLiteral("a-"), QStringLiteral("a-")},
        {QString(), QString()},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(errorReportText(text), shown) << text.toStdString();
}

// The store's failure text reaches whichever service is installed when it is
// shown, as a plain message, never as an error report.
TEST(MessagesTest, StoreFailureNoticesAreShownAsPlainMessages)
{
    // The installed notice is saved and cleared, then restored at the end, so other tests keep
    // their own routing.
    const store::FailureNotice previous = store::setFailureNotice({});
    showFailureNoticesAsMessages();
    QTemporaryDir dir;
    WiredStore wired(databaseIn(dir.path()));
    const QString failure = QStringLiteral("数据库打开失败");
    {
        // The second recorder is installed after the first, yet each log holds exactly one
        // message. This shows the service is looked up each time a notice is shown, not when the
        // notice was installed.
        RecordingMessages first;
        EXPECT_FALSE(wired.refresh());
        RecordingMessages second;
        EXPECT_FALSE(wired.refresh());
        EXPECT_EQ(first.log, QStringList{QStringLiteral("message: ") + failure});
        EXPECT_EQ(second.log, QStringList{QStringLiteral("message: ") + failure});
    }
    store::setFailureNotice(previous);
}

// A path in a box's text is held together but after each "/"; the rest of
// the text, and a name that is no path, are left as they are.
TEST(PathsBreakAtSlashesTest, JoinsAPathButAfterItsSlashes)
{
    // U+2060 (word joiner) forbids a line break and U+200B (zero-width space) allows one. A joiner
    // goes between the characters of a path, and a zero-width space goes after each "/".
    const QChar j(0x2060), z(0x200B);
    // A path starts at a "/". Cases show it ending at a line break or a closing quote, and "a/b"
    // is left as it is. The emoji gets a single joiner after it, not one between its two UTF-16
    // halves.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("撤销上次修改？\n/a b/照片\n共 2 个文件"),
         QStringLiteral("撤销上次修改？\n/") + z + QStringLiteral("a") + j + QStringLiteral(" ") + j
             + QStringLiteral("b") + j + QStringLiteral("/") + z + QStringLiteral("照") + j
             + QStringLiteral("片\n共 2 个文件")},
        {QStringLiteral("来自“/x/文”，而不是“”"), QStringLiteral("来自“/") + z + QStringLiteral("x") + j
                                                      + QStringLiteral("/") + z + QStringLiteral("文”，而不是“”")},
        {QStringLiteral("“b2.txt”已存在\na/b 共"), QStringLiteral("“b2.txt”已存在\na/b 共")},
        {QStringLiteral("/😀x"), QStringLiteral("/") + z + QStringLiteral("😀") + j + QStringLiteral("x")},
    };
    for (const auto &[text, glued] : cases)
        EXPECT_EQ(pathsBreakAtSlashes(text), glued) << text.toStdString();
}

// Laid out narrower than itself, a glued path breaks only after a "/":
// every line but the last ends in one.
TEST(PathsBreakAtSlashesTest, ALaidOutPathBreaksOnlyAfterSlashes)
{
    const QString path = QStringLiteral("/home/用户/照片 2008/文档资料很长的名字/二〇〇八年的照片");
    QTextLayout layout(pathsBreakAtSlashes(QStringLiteral("列表中的文件来自“") + path + QStringLiteral("”")),
                       QApplication::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is twelve CJK characters, narrower than the quoted path, so the text must wrap
        // over more than two lines.
        line.setLineWidth(QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("文")) * 12);
        // The invisible joiners and spaces are removed before comparing, so the joined lines must
        // give back the original text exactly.
        lines << layout.text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).remove(QChar(0x200B));
    }
    layout.endLayout();
    ASSERT_GT(lines.size(), 2);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith(QLatin1Char('/'))) << lines[i].toStdString();
    EXPECT_EQ(lines.join(QString()), QStringLiteral("列表中的文件来自“") + path + QStringLiteral("”"));
}

// The box of a short message is wide enough for its title, and shows its
// text as text, in the window's font family.
TEST(ModalMessagesTest, AShortMessageKeepsItsTitleWholeInTheWindowsFont)
{
    TFormMain form(platform::CodePage::byName("UTF-8"));
    for (const QString &text : {QStringLiteral("OK"), QStringLiteral("<b>a</b>")}) {
        SCOPED_TRACE(text.toStdString());
        int width = 0, needed = 0;
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QString family;
        // The callback runs inside the modal box's own event loop. It reads the box's properties
        // and then accepts it, so showMessage returns.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            width = box->width();
            needed = titleWidth(box->windowTitle(), box->font());
            shown = box->text();
            format = box->textFormat();
            family = QFontInfo(box->font()).family();
            box->accept();
        });
        ModalMessages().showMessage(text);
        EXPECT_GT(needed, 0);
        EXPECT_GE(width, needed);
        EXPECT_EQ(shown, text);
        // Plain text format keeps "<b>a</b>" from being rendered as bold markup.
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(family, QFontInfo(form.font()).family());
    }
}

} // namespace
