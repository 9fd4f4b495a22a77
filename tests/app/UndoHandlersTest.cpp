#include "ProgramFixture.h"
#include "WindowTestAccess.h"
#include "JournalAtOnce.h"
#include "JournalSql.h"
#include "KilledLinkRun.h"
#include "platform/ProcessOwner.h"
#include "app/DBGrid.h"
#include "app/MainForm.h"
#include "app/UndoTexts.h"
#include "app/ProgressWindow.h"
#include "app/RunTexts.h"
#include "app/WindowThread.h"
#include "platform/FaultHook.h"
#include "platform/FileStamp.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/RunJournal.h"
#include "store/ShareDM.h"

#include "HookScope.h"
#include "RecordingMessages.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <memory>
#include <set>

#include <unistd.h>

namespace {

using Journal = store::RunJournal;

// Notes the cursor the user sees whenever a file of a run is touched by
// undo or recovery.
// Installed for as long as it lives.
struct CursorWatch : platform::FaultHook {
    HookScope scope{this};
    std::error_code beforeDelete(const std::string &) override
    {
        note();
        return {};
    }
    bool renameNoReplace() override
    {
        note();
        return true;
    }
    void note()
    {
        onWindowThread([this] {
            const QCursor *cursor = QGuiApplication::overrideCursor();
            shapes.insert(cursor ? cursor->shape() : Qt::ArrowCursor);
        });
    }
    std::set<Qt::CursorShape> shapes;
};

// The program as it runs, in a working directory that holds a fresh
// Namelot.mdb; shown by each test when it is ready.
class UndoHandlersTest : public ProgramFixture {
protected:
    // "a1.txt" and "a2.txt" renamed to "b1.txt" and "b2.txt", box ticked.
    void renameTwoFiles()
    {
        writeFile(files / "a1.txt", "one");
        writeFile(files / "a2.txt", "two");
        searchIn(files.path(), QStringLiteral("a"));
        type(form->Edit3, QStringLiteral("b"));
        form->CheckBox1->setChecked(true);
        modify();
        ASSERT_EQ(messages.log, QStringList{QStringLiteral("message: 文件名称修改成功")});
        ASSERT_EQ(files.names(), (std::set<std::string>{"b1.txt", "b2.txt"}));
        messages.log.clear();
    }

    // An undo's or a redo's message: its first line, then the folder and
    // the count.
    QString named(const QString &first, int count) const
    {
        return QStringLiteral("message: %1\n%2\n共 %3 个文件")
            .arg(first, QString::fromStdString(files.path()))
            .arg(count);
    }

    // What a run of this program whose journal failed leaves: its plan of
    // a1.txt to b1.txt, unfinished, and b1.txt given back beside a1.txt.
    // `folder`: the identity the journal holds of the run's directory.
    bool leaveUnfinished(std::optional<platform::FileIdentity> folder = std::nullopt)
    {
        return planLinkedRun(db, files, folder);
    }

    void pressCtrlZ(QWidget *focus)
    {
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    }
};

TEST_F(UndoHandlersTest, CtrlZInTheGridUndoesTheLastRunOnce)
{
    showActive();
    renameTwoFiles();
    {
        CursorWatch watch;
        pressCtrlZ(form->DBGridEh1);
        EXPECT_EQ(watch.shapes, std::set<Qt::CursorShape>{Qt::WaitCursor});
    }
    EXPECT_EQ(messages.log, QStringList{named(QStringLiteral("上次修改已撤销"), 2)});
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));
    EXPECT_EQ(readFile(files / "a2.txt"), "two");
    EXPECT_EQ(count(), QStringLiteral("2"));
    EXPECT_EQ(MainFormTestAccess::listedDirectory(*form), files.path());
    EXPECT_FALSE(form->ActionUndo->isEnabled());

    // Nothing left to undo: nothing happens and nothing is shown.
    pressCtrlZ(form->DBGridEh1);
    pressCtrlZ(form->CheckBox1);
    EXPECT_EQ(messages.log.size(), 1);
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));

    // The restored list is the list of its directory: it can be modified.
    type(form->Edit3, QStringLiteral("c"));
    QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
    EXPECT_EQ(messages.log.last(), QStringLiteral("message: 文件名称修改成功"));
    EXPECT_EQ(files.names(), (std::set<std::string>{"c1.txt", "c2.txt"}));
}

// In an edit box Ctrl+Z takes back the typing, not the run.
TEST_F(UndoHandlersTest, CtrlZInAnEditBoxUndoesItsTyping)
{
    showActive();
    renameTwoFiles();
    for (QLineEdit *edit : {form->Edit1, form->Edit2, form->Edit3}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        // Set afresh, the box's own undo holds just the typing that follows.
        const QString text = edit->text();
        edit->setText(text);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("xy"));
        ASSERT_EQ(edit->text(), text + QStringLiteral("xy"));
        pressCtrlZ(edit);
        EXPECT_EQ(edit->text(), text);
        EXPECT_EQ(files.names(), (std::set<std::string>{"b1.txt", "b2.txt"}));
        EXPECT_TRUE(messages.log.isEmpty()) << messages.log.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(form->ActionUndo->isEnabled());
    }
    pressCtrlZ(form->DBGridEh1);
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));
}

// "撤销上次修改" in the grid's context menu: disabled with nothing to undo,
// enabled after a run, and it undoes the run.
TEST_F(UndoHandlersTest, ContextMenuItemFollowsWhatCanBeUndone)
{
    showActive();
    const auto itemState = [&] {
        std::vector<std::pair<QString, bool>> items;
        contextMenu([&](QMenu *menu) {
            for (const QAction *action : menu->actions())
                if (action->isVisible())
                    items.emplace_back(action->text(), action->isEnabled());
        });
        return items;
    };
    using Items = std::vector<std::pair<QString, bool>>;
    // The preview beside them is enabled once the list is open and both
    // boxes hold text.
    EXPECT_EQ(itemState(), (Items{{QStringLiteral("撤销上次修改"), false},
                                  {QStringLiteral("重做上次修改"), false},
                                  {QStringLiteral("预览修改结果"), false}}));

    renameTwoFiles();
    EXPECT_EQ(itemState(), (Items{{QStringLiteral("撤销上次修改（2 个文件）"), true},
                                  {QStringLiteral("重做上次修改"), false},
                                  {QStringLiteral("预览修改结果"), true}}));

    // Another program took the run back meanwhile: the menu shows what the
    // journal says when it opens.
    {
        store::Connection other(db.path());
        store::RunJournal(other).setPhase(Journal::Phase::Undone, Journal::Sync::Full);
    }
    EXPECT_EQ(itemState(), (Items{{QStringLiteral("撤销上次修改"), false},
                                  {QStringLiteral("重做上次修改"), false},
                                  {QStringLiteral("预览修改结果"), true}}));
    {
        store::Connection other(db.path());
        store::RunJournal(other).setPhase(Journal::Phase::Finished, Journal::Sync::Full);
    }
    EXPECT_EQ(itemState(), (Items{{QStringLiteral("撤销上次修改（2 个文件）"), true},
                                  {QStringLiteral("重做上次修改"), false},
                                  {QStringLiteral("预览修改结果"), true}}));

    contextMenu([](QMenu *menu) {
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    EXPECT_EQ(messages.log, QStringList{named(QStringLiteral("上次修改已撤销"), 2)});
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));
    EXPECT_EQ(itemState(), (Items{{QStringLiteral("撤销上次修改"), false},
                                  {QStringLiteral("重做上次修改"), true},
                                  {QStringLiteral("预览修改结果"), true}}));
}

// A run or an undo that was killed is brought to one end when the window is
// first shown, under the busy cursor and before the start-up reset, and the
// user is told which.
TEST_F(UndoHandlersTest, FirstShowRecoversAnInterruptedRun)
{
    writeFile(files / "a1.txt", "one");
    ASSERT_EQ(link((files / "a1.txt").c_str(), (files / "b1.txt").c_str()), 0);
    const platform::FileStamp linked = *platform::stampOf(files / "b1.txt");
    std::vector<Journal::File> plan(1);
    plan[0].oldName = "a1.txt";
    plan[0].newName = "b1.txt";
    db.addRows({"a1.txt"}, true);
    {
        store::Connection writer(db.path());
        Journal journal(writer);
        writePlan(journal, files.path(), true, plan, platform::thisProcessOwner());
        journal.recordMade({{0, Journal::Method::Link, linked}}, Journal::Phase::CopiesMade, Journal::Sync::Full);
    }

    CursorWatch watch;
    form->show();
    EXPECT_EQ(messages.log, QStringList{named(QStringLiteral("上次修改未完成，已完成"), 1)});
    EXPECT_EQ(files.names(), std::set<std::string>{"b1.txt"});
    EXPECT_EQ(watch.shapes, std::set<Qt::CursorShape>{Qt::WaitCursor});
    EXPECT_EQ(count(), QStringLiteral("0"));
    EXPECT_TRUE(form->ActionUndo->isEnabled());
}

// The three messages of a recovery, each for its own kind of interruption.
TEST_F(UndoHandlersTest, RecoveryMessagesTellWhatWasDone)
{
    struct Case {
        const char *what;
        Journal::Phase phase;
        bool made;
        std::set<std::string> before, after;
        QString message;
    };
    const Case cases[] = {
        {"copies half made",
         Journal::Phase::Planned,
         false,
         {"a1.txt", "b1.txt"},
         {"a1.txt"},
         QStringLiteral("上次修改未完成，已撤销\n%1\n共 1 个文件").arg(QString::fromStdString(files.path()))},
        {"deletes half done",
         Journal::Phase::CopiesMade,
         true,
         {"a1.txt", "b1.txt"},
         {"b1.txt"},
         QStringLiteral("上次修改未完成，已完成\n%1\n共 1 个文件").arg(QString::fromStdString(files.path()))},
        {"undo half done",
         Journal::Phase::Undoing,
         true,
         {"b1.txt"},
         {"a1.txt"},
         QStringLiteral("上次修改已撤销\n%1\n共 1 个文件").arg(QString::fromStdString(files.path()))},
        // Not what the program writes: a name out of the directory.
        {"damaged",
         Journal::Phase::Planned,
         false,
         {"a1.txt", "b1.txt"},
         {"a1.txt", "b1.txt"},
         QStringLiteral("上次修改的记录已损坏，未作任何更改")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &name : files.names())
            unlink((files / name).c_str());
        writeFile(files / "b1.txt", "one");
        if (c.before.count("a1.txt")) {
            ASSERT_EQ(link((files / "b1.txt").c_str(), (files / "a1.txt").c_str()), 0);
        }
        std::vector<Journal::File> plan(1);
        plan[0].oldName = "a1.txt";
        plan[0].newName = c.message.contains(QStringLiteral("损坏")) ? "../b1.txt" : "b1.txt";
        {
            store::Connection writer(db.path());
            Journal journal(writer);
            writePlan(journal, files.path(), true, plan, platform::thisProcessOwner());
            if (c.made)
                journal.recordMade({{0, Journal::Method::Link, *platform::stampOf(files / "b1.txt")}}, c.phase,
                                   Journal::Sync::Full);
            if (c.phase == Journal::Phase::Undoing)
                journal.recordOldFiles({{0, Journal::OldFile::Deleted}}, std::nullopt);
        }
        ASSERT_EQ(files.names(), c.before);

        messages.log.clear();
        TFormMain window(platform::CodePage::byName("UTF-8"));
        window.setDataModule(*modules);
        window.show();
        EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: ") + c.message});
        EXPECT_EQ(files.names(), c.after);
        EXPECT_EQ(readFile(files / *c.after.begin()), "one");
        // Where nothing was done, nothing can be undone; a damaged journal
        // is reported once.
        if (c.before == c.after) {
            EXPECT_FALSE(window.ActionUndo->isEnabled());
        }
        messages.log.clear();
        TFormMain again(platform::CodePage::byName("UTF-8"));
        again.setDataModule(*modules);
        again.show();
        EXPECT_TRUE(messages.log.isEmpty());
    }
}

// A run whose program cannot be proven to have ended (a version that
// recorded no owner, another machine) is never a dead end: the start asks
// whether another copy of the program runs. 否 changes nothing, and the
// question comes again at the next start and from the grid's menu; 是 ends
// the run all-or-nothing, as any recovery does.
TEST_F(UndoHandlersTest, ARunOfAnUnprovenOwnerIsEndedOnceTheUserSaysNoOtherCopyRuns)
{
    platform::OwnerFields elsewhere = platform::thisProcessOwnerFields();
    elsewhere.token = "another-machine";
    elsewhere.machine = std::string(32, '0');
    elsewhere.boot = "00000000-0000-0000-0000-000000000000";
    struct Case {
        const char *what;
        std::string owner;
        Journal::Phase phase;
        std::set<std::string> after;
        QString ended;
    };
    const Case cases[] = {
        {"none recorded, killed making its new names",
         "",
         Journal::Phase::Planned,
         {"a1.txt"},
         QStringLiteral("上次修改未完成，已撤销")},
        {"another machine, killed in its deletes",
         elsewhere.text(),
         Journal::Phase::CopiesMade,
         {"b1.txt"},
         QStringLiteral("上次修改未完成，已完成")},
    };
    const QString question = QStringLiteral("ask 是/否（默认否）: ") + runtexts::unprovenOwnerQuestion();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeKilledLinkRun(db, files, c.owner, c.phase));
        const std::set<std::string> before = files.names();

        messages.log.clear();
        messages.answers = {false};
        TFormMain window(platform::CodePage::byName("UTF-8"));
        window.setDataModule(*modules);
        window.show();
        EXPECT_EQ(messages.log, QStringList{question});
        EXPECT_EQ(files.names(), before);
        EXPECT_TRUE(window.ActionFinish->isEnabled());
        EXPECT_FALSE(window.ActionUndo->isEnabled());

        // From the grid's menu, answered 否 again, then 是.
        messages.log.clear();
        messages.answers = {false, true};
        window.ActionFinish->trigger();
        EXPECT_EQ(files.names(), before);
        window.ActionFinish->trigger();
        EXPECT_EQ(messages.log, (QStringList{question, question, named(c.ended, 1)}));
        EXPECT_EQ(files.names(), c.after);
        EXPECT_EQ(readFile(files / *c.after.begin()), "one");
        EXPECT_FALSE(window.ActionFinish->isEnabled());
        // A run finished can be undone; one taken back has nothing left.
        EXPECT_EQ(window.ActionUndo->isEnabled(), c.phase == Journal::Phase::CopiesMade);

        // Ended, it is asked of no more.
        messages.log.clear();
        TFormMain again(platform::CodePage::byName("UTF-8"));
        again.setDataModule(*modules);
        again.show();
        EXPECT_TRUE(messages.log.isEmpty());
    }
}

} // namespace

namespace {

// A run of an earlier start is undone only once the user, told its folder
// and its size, agrees; 取消 leaves everything as it is. A run of this start
// is undone at once (CtrlZInTheGridUndoesTheLastRunOnce).
TEST_F(UndoHandlersTest, UndoOfAnEarlierStartsRunAsksFirst)
{
    showActive();
    renameTwoFiles();
    // As a run of a program that has ended since.
    db.exec(journalSql("UPDATE %1 SET Owner = CAST('an earlier start' AS BLOB) WHERE Entry = 0"));
    const QString question =
        QStringLiteral("ask 确定/取消: 撤销上次修改？\n%1\n共 2 个文件").arg(QString::fromStdString(files.path()));

    messages.answers = {false};
    pressCtrlZ(form->DBGridEh1);
    EXPECT_EQ(messages.log, QStringList{question});
    EXPECT_EQ(files.names(), (std::set<std::string>{"b1.txt", "b2.txt"}));
    EXPECT_TRUE(form->ActionUndo->isEnabled());

    messages.log.clear();
    messages.answers = {true};
    pressCtrlZ(form->DBGridEh1);
    EXPECT_EQ(messages.log, (QStringList{question, named(QStringLiteral("上次修改已撤销"), 2)}));
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));
    EXPECT_FALSE(form->ActionUndo->isEnabled());
}

// The files an undo could not take back are named in its message, each with
// why.
TEST_F(UndoHandlersTest, UndoNamesTheFilesThatStayed)
{
    showActive();
    renameTwoFiles();
    // Another file at its new name: written to, the renamed file itself
    // would go back with what was written.
    writeFile(files / "other", "two, edited");
    ASSERT_EQ(std::rename((files / "other").c_str(), (files / "b2.txt").c_str()), 0);
    pressCtrlZ(form->DBGridEh1);
    EXPECT_EQ(messages.log, QStringList{named(QStringLiteral("上次修改已撤销，有 1 个文件未能还原"), 2)
                                        + QStringLiteral("\nb2.txt：修改后已被改动")});
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "b2.txt"}));
}

// 取消 during a modify run's copies: while the copies made so far are taken
// back, the progress window says "正在撤销…".
TEST_F(UndoHandlersTest, CancelledRunSaysItIsTakingBack)
{
    showActive();
    for (const char *name : {"a1.txt", "a2.txt", "a3.txt", "a4.txt"})
        writeFile(files / name, "x");
    type(form->Edit1, QString::fromStdString(files.path()));
    type(form->Edit2, QStringLiteral("a"));
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    type(form->Edit3, QStringLiteral("b"));

    struct CancelMidRun : platform::FaultHook {
        // Runs `act` with the progress window, once it shows.
        static void withWindow(const std::function<void(ProgressWindow &)> &act)
        {
            onWindowThread([&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *p = qobject_cast<ProgressWindow *>(w); p && p->isVisible())
                        act(*p);
            });
        }
        std::error_code beforeCopy(const std::string &, const std::string &) override
        {
            // The window appears once the work has taken half a second.
            if (copies++ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
            else
                withWindow([](ProgressWindow &p) { p.CancelButton->click(); });
            return {};
        }
        std::error_code beforeDelete(const std::string &) override
        {
            withWindow([this](ProgressWindow &p) { captions.insert(p.CaptionLabel->text()); });
            return {};
        }
        int copies = 0;
        std::set<QString> captions;
    } cancel;
    {
        HookScope scope(&cancel);
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
    }
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 修改已取消")});
    EXPECT_EQ(cancel.captions, std::set<QString>{QStringLiteral("正在撤销…")});
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt", "a3.txt", "a4.txt"}));
}

} // namespace

// After an undo, Ctrl+Y (or Ctrl+Shift+Z) makes the same run again, with the
// run's own messages; it can be undone again, and a later run (or search)
// leaves nothing to redo.
TEST_F(UndoHandlersTest, CtrlYRedoesTheUndoneRunUntilAnotherRun)
{
    showActive();
    for (const QKeyCombination redoKey : {Qt::CTRL | Qt::Key_Y, Qt::CTRL | Qt::SHIFT | Qt::Key_Z}) {
        SCOPED_TRACE(QKeySequence(redoKey).toString().toStdString());
        messages.log.clear();
        for (const std::string &n : files.names())
            std::remove((files / n).c_str());
        renameTwoFiles();
        pressCtrlZ(form->DBGridEh1);
        ASSERT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));
        EXPECT_TRUE(form->ActionRedo->isEnabled());

        form->DBGridEh1->setFocus();
        QTest::keyClick(form->DBGridEh1, redoKey.key(), redoKey.keyboardModifiers());
        EXPECT_EQ(messages.log.last(), named(QStringLiteral("文件名称修改成功"), 2));
        EXPECT_EQ(files.names(), (std::set<std::string>{"b1.txt", "b2.txt"}));
        EXPECT_EQ(readFile(files / "b2.txt"), "two");
        EXPECT_FALSE(form->ActionRedo->isEnabled());
        EXPECT_TRUE(form->ActionUndo->isEnabled());
        // A second press has nothing to make again.
        const qsizetype shown = messages.log.size();
        QTest::keyClick(form->DBGridEh1, redoKey.key(), redoKey.keyboardModifiers());
        EXPECT_EQ(messages.log.size(), shown);
    }

    // Undone, then a search: the list is another, nothing to redo.
    pressCtrlZ(form->DBGridEh1);
    ASSERT_TRUE(form->ActionRedo->isEnabled());
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    EXPECT_FALSE(form->ActionRedo->isEnabled());
    form->DBGridEh1->setFocus();
    QTest::keyClick(form->DBGridEh1, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));
}

namespace {

// After a run, an undo or a redo started with the mouse while the keyboard
// was in a box, the keyboard is in the list: Ctrl+Z there takes the run
// back, not the box's typing, and Ctrl+Y makes it again.
TEST_F(UndoHandlersTest, AfterARunAnUndoOrARedoTheKeyboardIsInTheList)
{
    showActive();
    writeFile(files / "a1.txt", "one");
    searchIn(files.path(), QStringLiteral("a"));
    type(form->Edit3, QStringLiteral("b"));
    form->Edit3->setFocus();
    ASSERT_TRUE(form->Edit3->hasFocus());
    modify();
    EXPECT_EQ(form->focusWidget(), form->DBGridEh1);
    QTest::keyClick(form->focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(files.names(), std::set<std::string>{"a1.txt"});
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("b"));

    form->Edit2->setFocus();
    contextMenu([this](QMenu *menu) {
        menu->setActiveAction(form->ActionRedo);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "b1.txt"}));
    EXPECT_EQ(form->focusWidget(), form->DBGridEh1);

    form->Edit1->setFocus();
    form->ActionUndo->trigger();
    EXPECT_EQ(files.names(), std::set<std::string>{"a1.txt"});
    EXPECT_EQ(form->focusWidget(), form->DBGridEh1);
}

// An undo of a run in another folder than the list's asks first, naming
// the run's folder and count; a redo never asks about the directory box.
TEST_F(UndoHandlersTest, AnUndoOfAnotherFoldersRunAsksAndARedoNeverDoes)
{
    showActive();
    renameTwoFiles();
    TempDir photos;
    writeFile(photos / "a9.jpg", "photo");
    searchIn(photos.path(), QStringLiteral("a"));
    ASSERT_EQ(count(), QStringLiteral("1"));
    const QString question =
        QStringLiteral("ask 确定/取消: 撤销上次修改？\n%1\n共 2 个文件").arg(QString::fromStdString(files.path()));

    messages.answers = {false};
    pressCtrlZ(form->DBGridEh1);
    EXPECT_EQ(messages.log, QStringList{question});
    EXPECT_EQ(files.names(), (std::set<std::string>{"b1.txt", "b2.txt"}));
    EXPECT_EQ(count(), QStringLiteral("1"));

    messages.log.clear();
    messages.answers = {true};
    pressCtrlZ(form->DBGridEh1);
    EXPECT_EQ(messages.log, (QStringList{question, named(QStringLiteral("上次修改已撤销"), 2)}));
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));

    // The box still names the photos: the redo works on the list the undo
    // wrote, and says where.
    messages.log.clear();
    ASSERT_EQ(form->Edit1->text(), QString::fromStdString(photos.path()));
    QTest::keyClick(form->DBGridEh1, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(messages.log, QStringList{named(QStringLiteral("文件名称修改成功"), 2)});
    EXPECT_EQ(files.names(), (std::set<std::string>{"b1.txt", "b2.txt"}));
    EXPECT_EQ(photos.names(), std::set<std::string>{"a9.jpg"});
}

} // namespace

namespace {

// A run this program left unfinished (its journal could not be told of its
// stop) is ended before another starts: a run is refused with a message that
// says how, "结束上次未完成的修改" is offered and ends it with no question,
// and then a run goes.
TEST_F(UndoHandlersTest, ARunThisProgramLeftUnfinishedIsEndedBeforeAnother)
{
    showActive();
    writeFile(files / "a1.txt", "one");
    writeFile(files / "a2.txt", "two");
    ASSERT_TRUE(leaveUnfinished());
    searchIn(files.path(), QStringLiteral("a"));
    type(form->Edit3, QStringLiteral("b"));
    form->CheckBox1->setChecked(true);
    messages.log.clear();
    modify();
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 上次修改未完成，未作任何更改\n"
                                                       "请先用列表右键菜单中的“结束上次未完成的修改”将它结束")});
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt", "b1.txt"}));
    ASSERT_TRUE(form->ActionFinish->isEnabled());

    messages.log.clear();
    form->ActionFinish->trigger();
    ASSERT_EQ(messages.log.size(), 1);
    EXPECT_TRUE(messages.log.front().startsWith(QStringLiteral("message: 上次修改未完成，已撤销\n")))
        << messages.log.front().toStdString();
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));
    EXPECT_FALSE(form->ActionFinish->isEnabled());

    messages.log.clear();
    searchIn(files.path(), QStringLiteral("a"));
    modify();
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 文件名称修改成功")});
    EXPECT_EQ(files.names(), (std::set<std::string>{"b1.txt", "b2.txt"}));
}

} // namespace

namespace {

// A run left unfinished in a folder that was replaced since: the start says
// so and touches nothing; "结束上次未完成的修改" says it again and, once the
// user gives the record up, the program runs again.
TEST_F(UndoHandlersTest, ARunWhoseFolderWasReplacedCanBeGivenUp)
{
    writeFile(files / "a1.txt", "one");
    // Another folder's identity: the one at the path is not the run's.
    ASSERT_TRUE(leaveUnfinished(platform::FileIdentity{1, 12345}));
    const std::set<std::string> before = files.names();
    messages.log.clear();
    showActive();
    ASSERT_EQ(messages.log.size(), 1);
    EXPECT_TRUE(messages.log.front().startsWith(QStringLiteral("message: 上次修改的目录已被替换，未作任何更改\n")));
    EXPECT_EQ(files.names(), before);
    ASSERT_TRUE(form->ActionFinish->isEnabled());

    // 否 keeps the record; 是 gives it up.
    const QString question = QStringLiteral("ask 是/否（默认否）: ") + undotexts::giveUpQuestion();
    for (const bool giveUp : {false, true}) {
        messages.log.clear();
        messages.answers = {giveUp};
        form->ActionFinish->trigger();
        ASSERT_EQ(messages.log.size(), 2);
        EXPECT_EQ(messages.log[1], question);
        EXPECT_EQ(form->ActionFinish->isEnabled(), !giveUp);
    }
    EXPECT_EQ(files.names(), before);
    messages.log.clear();
    searchIn(files.path(), QStringLiteral("a"));
    type(form->Edit3, QStringLiteral("c"));
    modify();
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 文件名称修改成功")});
}

} // namespace
