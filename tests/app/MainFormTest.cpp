/*
 * Tests for the main window and program start-up. They cover the window's fixed layout and tab
 * order, and what its first show does to the database and grid. They also cover how failures are
 * reported, how the title is derived from the program path, and where the window is placed on
 * screen. Tests that show the form build a TestDatabase, make its directory current, and install
 * RecordingMessages before creating Program, so the form finds the database there and every report
 * lands in the recorder.
 */
#include "ProgramFixture.h"
#include "app/Application.h"
#include "app/DBGrid.h"
#include "app/DataSource.h"
#include "app/MainForm.h"
#include "app/Startup.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/ShareDM.h"

#include "RecordingMessages.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

namespace {

TEST(MainFormTest, ControlsStandWhereTheyBelong)
{
    TFormMain form(platform::CodePage::byName("UTF-8"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("澜岳文件名称批量修改器"));
    EXPECT_EQ(form.size(), QSize(705, 433));
    // Equal minimum and maximum sizes mean the window cannot be resized, which matches the missing
    // maximise button.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form.font().pixelSize(), 12);
    EXPECT_EQ(form.font().families().value(0), QStringLiteral("宋体"));

    struct Control {
        const char *name;
        QRect geometry;
        QString text;
        Qt::CursorShape cursor;
    };
    // Each entry gives the exact geometry relative to the form, the visible text and the cursor
    // shape expected for one named child widget.
    const std::vector<Control> controls = {
        {"Label1", {24, 24, 65, 21}, QStringLiteral("目录范围："), Qt::ArrowCursor},
        {"Edit1", {88, 25, 313, 20}, QString(), Qt::IBeamCursor},
        {"Button1", {408, 25, 25, 21}, QStringLiteral("...."), Qt::PointingHandCursor},
        {"Label2", {24, 56, 65, 21}, QStringLiteral("目标字符："), Qt::ArrowCursor},
        {"Edit2", {88, 57, 81, 20}, QString(), Qt::IBeamCursor},
        {"Label3", {176, 56, 41, 21}, QStringLiteral("改为："), Qt::ArrowCursor},
        {"Edit3", {216, 57, 81, 20}, QString(), Qt::IBeamCursor},
        {"CheckBox1", {312, 58, 121, 17}, QStringLiteral("修改后删除原文件"), Qt::PointingHandCursor},
        {"SpeedButton1", {448, 25, 113, 48}, QStringLiteral("搜索文件"), Qt::PointingHandCursor},
        {"SpeedButton2", {568, 25, 113, 48}, QStringLiteral("修改文件"), Qt::PointingHandCursor},
        {"DBGridEh1", {24, 96, 657, 308}, QString(), Qt::ArrowCursor},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        // The lookup is by object name, so renaming a control in the form breaks this test even if
        // it still looks right.
        auto *w = form.findChild<QWidget *>(QLatin1String(c.name));
        // ASSERT ends the whole test at the first missing control, and the remaining entries are
        // not checked.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(w->cursor().shape(), c.cursor);
        EXPECT_EQ(w->font().pixelSize(), 12);
        // The text is read according to the widget's type; the grid matches none of these types,
        // so its expected text is empty.
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w))
            text = l->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            text = e->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            text = b->text();
        EXPECT_EQ(text, c.text);
    }
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_EQ(form.CheckBox1->layoutDirection(), Qt::RightToLeft);
    // The speed buttons take no focus and their actions have no shortcut, so they can only be used
    // with the mouse.
    for (QToolButton *b : {form.SpeedButton1, form.SpeedButton2}) {
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(b->iconSize(), QSize(32, 32));
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        EXPECT_TRUE(b->defaultAction()->shortcut().isEmpty());
    }
    EXPECT_EQ(form.SpeedButton1->defaultAction(), form.ActionSearch);
    EXPECT_EQ(form.SpeedButton2->defaultAction(), form.ActionBegin);
    EXPECT_EQ(form.DataSource1->dataSet(), form.ADOQuery1);
    EXPECT_EQ(form.ADOQuery1->objectName(), QStringLiteral("ADOQuery1"));
    EXPECT_EQ(form.Edit1->accessibleName(), QStringLiteral("目录范围："));
}

TEST(MainFormTest, TabCyclesGridEditsButtonCheckBox)
{
    TestDatabase db;
    WorkingDirectory cwd(db.directory());
    RecordingMessages messages;
    Program program;
    TFormMain &form = *program.form;
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Focus starts in the grid, so the first Tab moves on to Edit1.
    EXPECT_EQ(QApplication::focusWidget(), form.DBGridEh1);
    // The two speed buttons are missing from this order because their focus policy is NoFocus; the
    // cycle wraps from CheckBox1 back to the grid.
    const std::vector<QWidget *> order = {form.Edit1,   form.Edit2,     form.Edit3,
                                          form.Button1, form.CheckBox1, form.DBGridEh1};
    for (QWidget *expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
    }
    // Backtab from the grid goes back one step to CheckBox1, confirming that the cycle runs both
    // ways.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form.CheckBox1);
}

// The first show runs the reset: every enabled row is disabled and the list
// opens empty. Database untouched before it.
TEST(MainFormTest, FirstShowDisablesEveryEnabledRow)
{
    // The reset must work both on a table with three enabled rows and one disabled row, and on an
    // empty table.
    for (const bool withRows : {true, false}) {
        SCOPED_TRACE(withRows ? "enabled rows" : "no rows");
        TestDatabase db;
        if (withRows) {
            db.addRows({"a", "b", "c"}, true);
            db.addRows({"d"}, false);
        }
        WorkingDirectory cwd(db.directory());
        RecordingMessages messages;
        Program program;
        // The connection stays closed until the first show, which is why the database is untouched
        // before it.
        EXPECT_FALSE(program.modules->ADOConnection1->connected());
        program.form->show();
        EXPECT_TRUE(program.modules->ADOConnection1->connected());
        for (const auto &row : db.rows())
            EXPECT_FALSE(row.second) << row.first;
        // The reset only clears flags, so the row count stays at 4 (or 0) and no rows are deleted.
        EXPECT_EQ(db.rows().size(), withRows ? 4u : 0u);
        EXPECT_TRUE(program.form->ADOQuery1->active());
        EXPECT_EQ(program.form->ADOQuery1->recordCount(), 0);
        // Footer column 1 shows the grid's record count, 0 after the reset.
        EXPECT_EQ(program.form->DBGridEh1->footerText(1), QStringLiteral("0"));
        EXPECT_TRUE(messages.log.isEmpty()) << messages.log.join(QLatin1Char('|')).toStdString();
        // Showing again (after a minimise) does not run it again.
        db.addRows({"e"}, true);
        program.form->hide();
        program.form->show();
        // Row "e" was added enabled after the first show and is still enabled, which shows the
        // reset ran only once.
        EXPECT_TRUE(db.rows().back().second);
    }
}

TEST(MainFormTest, MissingDatabaseReportsTwiceAndLeavesTheGridClosed)
{
    // An empty temporary directory holds no database file, so opening the connection fails.
    QTemporaryDir dir;
    WorkingDirectory cwd(dir.path());
    RecordingMessages messages;
    Program program;
    program.form->show();
    // Two reports follow in order: the plain failure message, then an error from querying the
    // closed dataset, with a full stop added to its text.
    EXPECT_EQ(messages.log,
              QStringList({QStringLiteral("message: 数据库打开失败"),
                           QStringLiteral("error: ADOQueryTemp: Cannot perform this operation on a closed dataset.")}));
    EXPECT_TRUE(program.form->isVisible());
    EXPECT_FALSE(program.form->ADOQuery1->active());
    EXPECT_EQ(program.form->DBGridEh1->footerText(0), QString());
    // The failed open must not create an empty database file in the working directory.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Namelot.mdb"))));
}

TEST(StartupTest, ClosingTheWindowEndsWithExitCodeZero)
{
    TestDatabase db;
    WorkingDirectory cwd(db.directory());
    RecordingMessages messages;
    // With a zero delay the callback runs once runProgram's event loop starts; it closes the main
    // form, which ends the loop.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TFormMain *>(w))
                w->close();
    });
    EXPECT_EQ(runProgram(*static_cast<TApplication *>(qApp), defaultModules), 0);
    EXPECT_TRUE(messages.log.isEmpty());
}

TEST(StartupTest, ModulesThatCannotBeCreatedEndStartUpWithCodeOne)
{
    RecordingMessages messages;
    // The module factory throws before any form exists, so start-up stops early.
    const int code = runProgram(*static_cast<TApplication *>(qApp), []() -> std::unique_ptr<TShareDataModule> {
        throw std::runtime_error("The database engine cannot be initialised");
    });
    EXPECT_EQ(code, 1);
    // The exception text is reported as fatal, with a full stop appended.
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("fatal: The database engine cannot be initialised.")});
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TFormMain *>(w) && w->isVisible());
}

TEST(ApplicationTitleTest, FileNameUpToTheFirstDotCapitalised)
{
    // The title is the file name after the last "/", cut at its first dot, with its first letter
    // upper case and the rest lower case. For example, "my.prog.exe" becomes "My", and
    // "nameLot-Two" becomes "Namelot-two".
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("/usr/bin/namelot"), QStringLiteral("Namelot")},
        {QStringLiteral("./NAMELOT.bin"), QStringLiteral("Namelot")},
        {QStringLiteral("my.prog.exe"), QStringLiteral("My")},
        {QStringLiteral("nameLot-Two"), QStringLiteral("Namelot-two")},
    };
    for (const auto &[path, title] : cases)
        EXPECT_EQ(applicationTitle(path), title) << path.toStdString();
}

// A window that fits is centred; one larger than the screen's available
// area along an axis starts at the area's edge on that axis, never before
// it, so its title bar and first controls are on the screen.
TEST(ApplicationTest, WindowIsCentredOrKeptOnTheScreen)
{
    struct Case {
        const char *what;
        QSize frame;
        QRect available;
        QPoint at;
    };
    // Centring rounds down. For example, (1280 - 705) / 2 = 287.5 gives 287. With the area
    // starting at y 30 and 770 high, 30 + (770 - 433) / 2 = 198. In the "too tall only" case x is
    // centred as (1024 - 705) / 2 = 159 while y is clamped to 0.
    const Case cases[] = {
        {"fits", {705, 433}, {0, 0, 1280, 800}, {287, 183}},
        {"fits, area below a panel", {705, 433}, {0, 30, 1280, 770}, {287, 198}},
        // 1280 x 800 at twice the size is 640 x 400 of the window's pixels.
        {"larger both ways", {705, 433}, {0, 0, 640, 400}, {0, 0}},
        {"larger, area right of a dock", {705, 433}, {48, 24, 592, 376}, {48, 24}},
        {"too tall only", {705, 433}, {0, 0, 1024, 400}, {159, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(windowPosition(c.frame, c.available), c.at) << c.what;
}

// The window is placed by that rule when it is first shown.
TEST(MainFormTest, FirstShowPlacesTheWindowOnTheScreen)
{
    TestDatabase db;
    WorkingDirectory here(db.directory());
    RecordingMessages messages;
    Program program;
    program.form->show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected position comes from the frame size, title bar included, rather than the client
    // size, so the outer window is what gets placed.
    EXPECT_EQ(program.form->pos(), windowPosition(program.form->frameGeometry().size(), available));
    EXPECT_TRUE(available.contains(program.form->frameGeometry().topLeft()));
}

// An error a handler lets through is shown by the default report and the
// program carries on.
TEST(ApplicationTest, ErrorOfAHandlerIsReportedAndDoesNotEscape)
{
    RecordingMessages messages;
    // guard returns false when the callable throws and true when it returns normally, and it
    // reports the exception itself.
    EXPECT_FALSE(TApplication::guard([] { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(TApplication::guard([] {}));
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("error: boom.")});
}

} // namespace
