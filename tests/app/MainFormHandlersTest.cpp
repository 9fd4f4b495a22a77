#include "app/DBGrid.h"
#include "WindowTestAccess.h"
#include "app/FileListModel.h"
#include "app/MainForm.h"
#include "app/ProgressWindow.h"
#include "app/SelectDirDialog.h"
#include "app/WindowThread.h"
#include "platform/CodePage.h"
#include "platform/FaultHook.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/ShareDM.h"

#include "ProgramFixture.h"
#include "TempDir.h"
#include "RecordingMessages.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program as it runs: window first, store second, bound, shown, in a
// working directory that holds a fresh Namelot.mdb. Boxes and buttons are
// driven as the user drives them.
class HandlersTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        form->show();
        ASSERT_TRUE(messages.log.isEmpty());
    }
};

TEST_F(HandlersTest, SearchAsksForTheDirectoryThenTheTarget)
{
    search();
    type(form->Edit2, QStringLiteral("x"));
    search();
    type(form->Edit1, QString::fromStdString(files.path()));
    form->Edit2->clear();
    search();
    EXPECT_EQ(messages.log, QStringList({QStringLiteral("message: 请先选择要修改的文件目录"),
                                         QStringLiteral("message: 请先选择要修改的文件目录"),
                                         QStringLiteral("message: 请输入要搜索的目标字符")}));
    EXPECT_EQ(count(), QStringLiteral("0"));
}

// A typed directory that cannot be listed is reported with its reason; the
// store keeps the list it had, and the list is shown again.
TEST_F(HandlersTest, DirectoryThatCannotBeListedIsReportedAndTheListStays)
{
    writeFile(files / "a1.txt", "x");
    writeFile(files / "notdir", "x");
    searchIn(files.path(), QStringLiteral("a"));
    ASSERT_EQ(count(), QStringLiteral("1"));

    type(form->Edit1, QString::fromStdString(files / "missing"));
    search();
    type(form->Edit1, QString::fromStdString(files / "notdir"));
    search();
    EXPECT_EQ(messages.log, QStringList({QStringLiteral("message: 目录打开失败，失败号为：2"),
                                         QStringLiteral("message: 目录打开失败，失败号为：3")}));
    EXPECT_EQ(count(), QStringLiteral("1"));
    EXPECT_EQ(MainFormTestAccess::listedDirectory(*form), files.path());
}

// A target with a character the code page cannot hold lists nothing; it is
// never searched for as "?".
TEST_F(HandlersTest, TargetOutsideTheCodePageListsNothing)
{
    auto gbkForm = std::make_unique<TFormMain>(platform::CodePage::byName("GBK"));
    form.swap(gbkForm);
    gbkForm.reset();
    form->setDataModule(*modules);
    form->show();
    writeFile(files / "a?b.txt", "x");
    searchIn(files.path(), QStringLiteral("a"));
    ASSERT_EQ(count(), QStringLiteral("1"));
    form->Edit2->setText(QStringLiteral("a😀b")); // no key types it
    search();
    EXPECT_TRUE(messages.log.isEmpty()) << messages.log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(count(), QStringLiteral("0"));
}

// Rows that no search of this program wrote (here another process adds one,
// and a later refresh shows it) belong to no known directory: the run asks
// for a directory and changes nothing.
TEST_F(HandlersTest, ModifyRefusesAListChangedBehindTheWindow)
{
    writeFile(files / "a1.txt", "x");
    searchIn(files.path(), QStringLiteral("a"));
    db.addRows({"a2.txt"}, true);
    type(form->Edit1, QString::fromStdString(files / "missing"));
    search(); // fails, and shows the table as it is now
    ASSERT_EQ(count(), QStringLiteral("2"));
    messages.log.clear();

    writeFile(db.directory().toStdString() + "/a2.txt", "unrelated");
    type(form->Edit3, QStringLiteral("b"));
    form->CheckBox1->setChecked(true);
    modify();
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 请先选择要修改的文件目录")});
    EXPECT_EQ(files.names(), std::set<std::string>{"a1.txt"});
    EXPECT_EQ(readFile(db.directory().toStdString() + "/a2.txt"), "unrelated");
    EXPECT_EQ(count(), QStringLiteral("2"));
}

// A commit the engine refuses is an error, never a success: the search and
// the run end with the error report alone, and the list shows what the table
// holds (the rows are still enabled).
TEST_F(HandlersTest, FailedCommitIsReportedAndNoSuccessFollows)
{
    writeFile(files / "a1.txt", "one");
    writeFile(files / "a2.txt", "two");
    searchIn(files.path(), QStringLiteral("a"));
    ASSERT_EQ(count(), QStringLiteral("2"));
    const auto before = db.rows();
    sqlite3 *handle = modules->ADOConnection1->handle();
    sqlite3_commit_hook(
        handle, [](void *) { return 1; }, nullptr);

    type(form->Edit3, QStringLiteral("b"));
    modify();
    ASSERT_EQ(messages.log.size(), 1);
    EXPECT_TRUE(messages.log[0].startsWith(QStringLiteral("error: "))) << messages.log[0].toStdString();
    EXPECT_EQ(count(), QStringLiteral("2"));
    form->ADOQuery1->first();
    EXPECT_TRUE(form->ADOQuery1->fieldByName(store::filetable::enableColumn).value().toBool());
    EXPECT_EQ(db.rows(), before);

    messages.log.clear();
    type(form->Edit2, QStringLiteral("b"));
    search();
    ASSERT_EQ(messages.log.size(), 1);
    EXPECT_TRUE(messages.log[0].startsWith(QStringLiteral("error: ")));
    sqlite3_commit_hook(handle, nullptr, nullptr);
    EXPECT_EQ(db.rows(), before);
}

// A run slowed down (each copy waits) shows the progress window after half
// a second, its count rises, and "取消" takes the run back: the copies made
// are removed, the old files and the list stay, and nothing is left to undo.
TEST_F(HandlersTest, LongRunShowsProgressAndCancelTakesItBack)
{
    struct SlowCopies : platform::FaultHook {
        QStringList counts;
        std::error_code beforeCopy(const std::string &, const std::string &) override
        {
            usleep(150 * 1000);
            onWindowThread([this] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    auto *window = qobject_cast<ProgressWindow *>(w);
                    if (!window || !window->isVisible())
                        continue;
                    counts.append(window->CountLabel->text());
                    if (counts.size() == 3)
                        window->CancelButton->click();
                }
            });
            return {};
        }
    } slow;
    ASSERT_NO_FATAL_FAILURE(listTwelveFiles());
    const auto rows = db.rows();
    {
        HookScope scope(&slow);
        modify();
    }

    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 修改已取消")});
    ASSERT_GE(slow.counts.size(), 3);
    EXPECT_NE(slow.counts[0], slow.counts[2]);
    EXPECT_TRUE(slow.counts[0].endsWith(QStringLiteral(" / 12 个文件"))) << slow.counts[0].toStdString();
    EXPECT_EQ(files.names(), twelveNames());
    EXPECT_EQ(db.rows(), rows);
    EXPECT_EQ(count(), QStringLiteral("12"));
    EXPECT_FALSE(form->ActionUndo->isEnabled());
}

// A short run shows no progress window.
TEST_F(HandlersTest, ShortRunShowsNoProgressWindow)
{
    struct Watch : platform::FaultHook {
        bool seen = false;
        std::error_code beforeCopy(const std::string &, const std::string &) override
        {
            onWindowThread([this] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    seen |= qobject_cast<ProgressWindow *>(w) && w->isVisible();
            });
            return {};
        }
    } watch;
    writeFile(files / "a1.txt", "x");
    searchIn(files.path(), QStringLiteral("a"));
    type(form->Edit3, QStringLiteral("b"));
    std::chrono::steady_clock::duration took;
    {
        HookScope scope(&watch);
        const auto started = std::chrono::steady_clock::now();
        modify();
        took = std::chrono::steady_clock::now() - started;
    }
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 文件名称修改成功")});
    // The window waits half a second; on a machine so busy that the run of
    // one file took that long (its journal is synced), it rightly appeared.
    if (took >= std::chrono::milliseconds(400))
        GTEST_SKIP() << "the run of one file took " << std::chrono::duration<double>(took).count()
                     << " s: too busy a machine to tell a short run";
    EXPECT_FALSE(watch.seen);
}

TEST_F(HandlersTest, SearchThenModifyWithDeleteRenamesEveryListedFile)
{
    for (const char *name : {"报告2008.doc", "2008-plan.txt", "other.txt"})
        writeFile(files / name, name);
    searchIn(files.path(), QStringLiteral("2008"));
    EXPECT_TRUE(messages.log.isEmpty()) << messages.log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(count(), QStringLiteral("2"));
    EXPECT_EQ(MainFormTestAccess::listedDirectory(*form), files.path());

    type(form->Edit3, QStringLiteral("2009"));
    form->CheckBox1->setChecked(true);
    modify();
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 文件名称修改成功")});
    EXPECT_EQ(files.names(), (std::set<std::string>{"报告2009.doc", "2009-plan.txt", "other.txt"}));
    EXPECT_EQ(readFile(files / "报告2009.doc"), "报告2008.doc");
    EXPECT_EQ(count(), QStringLiteral("0"));

    // A second press finds nothing to do and says nothing.
    modify();
    EXPECT_EQ(messages.log.size(), 1);
}

// Old files that could not be deleted (read-only ones here) are counted and
// reported with the first one's code after the run, before its success, and
// named with their codes after that first line; the rows are disabled all
// the same.
TEST_F(HandlersTest, ModifyReportsTheOldFilesThatStayed)
{
    for (const char *name : {"a1.txt", "a2.txt", "a3.txt"})
        writeFile(files / name, name);
    for (const char *name : {"a1.txt", "a3.txt"})
        ASSERT_EQ(chmod((files / name).c_str(), 0444), 0);
    searchIn(files.path(), QStringLiteral("a"));
    ASSERT_EQ(count(), QStringLiteral("3"));

    type(form->Edit3, QStringLiteral("b"));
    form->CheckBox1->setChecked(true);
    modify();
    ASSERT_EQ(messages.log.size(), 2);
    QStringList kept = messages.log.front().split(QLatin1Char('\n'));
    EXPECT_EQ(kept.takeFirst(), QStringLiteral("message: 有 2 个原文件未能删除，失败号为：5"));
    kept.sort();
    EXPECT_EQ(kept, (QStringList{QStringLiteral("a1.txt（失败号为：5）"), QStringLiteral("a3.txt（失败号为：5）")}));
    EXPECT_EQ(messages.log.back(), QStringLiteral("message: 文件名称修改成功"));
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a3.txt", "b1.txt", "b2.txt", "b3.txt"}));
    EXPECT_EQ(count(), QStringLiteral("0"));
}

TEST_F(HandlersTest, ModifyAsksForTargetThenReplacementAndStopsAtAFailedCopy)
{
    writeFile(files / "a1.txt", "one");
    writeFile(files / "a2.txt", "two");
    searchIn(files.path(), QStringLiteral("a"));
    ASSERT_EQ(count(), QStringLiteral("2"));

    form->Edit2->clear();
    modify();
    type(form->Edit2, QStringLiteral("a"));
    modify();
    // A target no listed name holds: the first copy would be onto itself.
    type(form->Edit2, QStringLiteral("zz"));
    type(form->Edit3, QStringLiteral("b"));
    modify();
    const QString first = QString::fromUtf8(form->ADOQuery1->valueAt(0, 1).toByteArray());
    EXPECT_EQ(messages.log,
              QStringList(
                  {QStringLiteral("message: 请输入要搜索的目标字符"), QStringLiteral("message: 请输入要改成的目标字符"),
                   QStringLiteral("message: 新文件生成失败，失败号为：32\n原名称：%1\n新名称：%1").arg(first)}));
    EXPECT_EQ(count(), QStringLiteral("2"));
    EXPECT_EQ(form->ADOQuery1->recNo(), 0);
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt"}));
}

// The list names files of the directory that was searched, whatever the
// working directory is when the run starts.
TEST_F(HandlersTest, ModifyWorksInTheSearchedDirectoryNotTheWorkingOne)
{
    writeFile(files / "x.txt", "listed");
    writeFile(db.directory().toStdString() + "/x.txt", "bystander");
    searchIn(files.path(), QStringLiteral("x."));
    type(form->Edit3, QStringLiteral("y."));
    form->CheckBox1->setChecked(true);
    modify();
    EXPECT_EQ(readFile(files / "y.txt"), "listed");
    EXPECT_EQ(readFile(db.directory().toStdString() + "/x.txt"), "bystander");
    EXPECT_FALSE(QFile::exists(db.directory() + QStringLiteral("/y.txt")));
}

// An error of the data layer ends the handler, is shown by the default
// report, and the program carries on.
TEST_F(HandlersTest, DataErrorInASearchIsReportedAndTheWindowStaysUsable)
{
    db.exec("DROP TABLE Kelvara; CREATE TABLE Kelvara(FileIndex INTEGER PRIMARY KEY, FileEnable BOOLEAN)");
    writeFile(files / "a.txt", "");
    searchIn(files.path(), QStringLiteral("a"));
    ASSERT_EQ(messages.log.size(), 1);
    EXPECT_EQ(messages.log[0], QStringLiteral("error: ADOQueryTemp: Field 'Namelot' not found."));
    form->Edit1->clear();
    search();
    EXPECT_EQ(messages.log.last(), QStringLiteral("message: 请先选择要修改的文件目录"));
}

TEST_F(HandlersTest, BrowseButtonPutsTheChosenDirectoryIntoTheBox)
{
    form->Edit1->setText(QStringLiteral("typed"));
    const QString start = QDir::currentPath();
    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("typed"));

    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->Edit1->text(), start);
}

// A directory whose name the code page cannot show: the picker's choice is
// searched by its own bytes, not by the replacement characters of the box.
TEST_F(HandlersTest, PickedDirectoryKeepsBytesTheBoxCannotShow)
{
    const std::string odd = files / std::string("dir\xFF\xFE");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    writeFile(odd + "/a1.txt", "");
    ASSERT_EQ(chdir(odd.c_str()), 0);
    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_TRUE(form->Edit1->text().contains(QChar(0xFFFD)));
    type(form->Edit2, QStringLiteral("a1"));
    search();
    EXPECT_EQ(count(), QStringLiteral("1"));
    EXPECT_EQ(MainFormTestAccess::listedDirectory(*form), odd);

    // Typed over, the box's text is what counts.
    type(form->Edit1, QString::fromStdString(files.path()));
    search();
    EXPECT_EQ(count(), QStringLiteral("0"));
}

// The list and the directory dialog show names in the window's code page,
// whatever the locale.
TEST(WindowCodePageTest, TheListAndTheDialogShowNamesInTheWindowsCodePage)
{
    TempDir files;
    const std::string report = files / "\xB1\xA8\xB8\xE6"; // 报告 in GBK
    ASSERT_EQ(mkdir(report.c_str(), 0755), 0);
    const platform::CodePage utf8 = platform::CodePage::byName("UTF-8");
    struct Case {
        const char *codePage;
        QString picked;
    };
    const Case cases[] = {
        {"GBK", QString::fromStdString(files.path()) + QStringLiteral("/报告")},
        {"UTF-8", utf8.toUnicode(report)},
    };
    const QString previous = QDir::currentPath();
    RecordingMessages messages;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage);
        TFormMain form(platform::CodePage::byName(c.codePage));
        const auto *list = qobject_cast<const FileListModel *>(form.DBGridEh1->model());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->codePage().name(), c.codePage);
        ASSERT_EQ(chdir(report.c_str()), 0);
        QTimer::singleShot(0, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->accept();
        });
        form.Button1->click();
        EXPECT_EQ(form.Edit1->text(), c.picked);
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(messages.log.isEmpty()) << messages.log.join(QLatin1Char('|')).toStdString();
}

} // namespace

// A request to close the window while a run makes its new names asks first:
// 是 stops the run as 取消 does, takes it back and closes the window once
// that is done; 否 lets the run go on to its end. Meanwhile the window takes
// no input: a click on "搜索文件" starts nothing.
TEST_F(HandlersTest, CloseDuringARunAsksThenStopsOrGoesOn)
{
    struct CloseWhileCopying : platform::FaultHook {
        TFormMain *form = nullptr;
        int copies = 0;
        bool asked = false;
        bool stillShown = false;
        std::error_code beforeCopy(const std::string &, const std::string &) override
        {
            usleep(150 * 1000);
            ++copies;
            onWindowThread([this] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    auto *window = qobject_cast<ProgressWindow *>(w);
                    if (!window || !window->isVisible() || asked)
                        continue;
                    asked = true;
                    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
                    form->close();
                    stillShown = form->isVisible();
                }
            });
            return {};
        }
    };
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "是" : "否");
        form->show();
        messages.log.clear();
        ASSERT_NO_FATAL_FAILURE(listTwelveFiles());

        CloseWhileCopying hook;
        hook.form = form.get();
        messages.answers = {yes};
        {
            HookScope scope(&hook);
            modify();
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        ASSERT_TRUE(hook.asked);
        EXPECT_TRUE(hook.stillShown);
        const QString question = QStringLiteral("ask 是/否: 正在修改文件，是否取消并退出？");
        if (yes) {
            EXPECT_EQ(messages.log, QStringList{question});
            EXPECT_LT(hook.copies, 12);
            EXPECT_EQ(files.names(), twelveNames());
            EXPECT_FALSE(form->isVisible());
        } else {
            EXPECT_EQ(messages.log, (QStringList{question, QStringLiteral("message: 文件名称修改成功")}));
            EXPECT_EQ(hook.copies, 12);
            EXPECT_EQ(files.names().count("b12.txt"), 1u);
            EXPECT_TRUE(form->isVisible());
        }
    }
}

namespace {

// 是 to the close question while the run waits at its last word, every new
// name made and the deletes (which cannot be stopped) next: the stop is
// decided while the run is still held, so it stops there, takes back what
// it made and deletes nothing.
TEST_F(HandlersTest, YesAtTheLastWordOfTheMakingStillStopsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(listTwelveFiles());
    form->CheckBox1->setChecked(true);

    struct AnswerAtTheLastWord : RecordingMessages {
        std::atomic<bool> asked = false;
        bool heldThere = false;
        bool ask(const QString &text, Buttons buttons) override
        {
            asked = true;
            heldThere = QTest::qWaitFor([] { return countShown() == QStringLiteral("12 / 12 个文件"); }, 20000);
            return RecordingMessages::ask(text, buttons);
        }
        static QString countShown()
        {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *window = qobject_cast<ProgressWindow *>(w)) {
                    window->poll();
                    return window->CountLabel->text();
                }
            return {};
        }
    } answers;
    answers.answers = {true};

    // A short run makes its new names on its own thread, one after another,
    // each after its word. The last one asks to close and waits for the
    // question, so that the word the run tells next, its last, finds the
    // question open. The run links: renamed, it has no word after its last
    // rename, and goes to its end from there.
    struct CloseBeforeTheLastWord : WaysHook {
        CloseBeforeTheLastWord() : WaysHook(kLinkWay) {}
        TFormMain *form = nullptr;
        AnswerAtTheLastWord *answers = nullptr;
        int links = 0;
        std::error_code beforeLink(const std::string &, const std::string &) override
        {
            if (++links != 12)
                return {};
            QMetaObject::invokeMethod(
                form, [f = form] { f->close(); }, Qt::QueuedConnection);
            for (int i = 0; i < 2000 && !answers->asked; ++i)
                usleep(10 * 1000);
            return {};
        }
    } hook;
    hook.form = form.get();
    hook.answers = &answers;
    {
        HookScope scope(&hook);
        modify();
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    EXPECT_TRUE(answers.heldThere);
    EXPECT_EQ(answers.log, QStringList{QStringLiteral("ask 是/否: 正在修改文件，是否取消并退出？")});
    EXPECT_EQ(files.names(), twelveNames());
    EXPECT_FALSE(form->isVisible());
}

} // namespace

namespace {

// The run acts on the folder the list came from. While the directory box
// names another (typed after the search, or naming nothing), the user is
// asked first, 否 the default: 否 changes nothing; 是 runs on the list's
// folder, never on the box's. The list's folder spelt another way is no
// other folder.
TEST_F(HandlersTest, ARunOnAFolderTheBoxNoLongerNamesAsksFirst)
{
    TempDir other;
    writeFile(other / "a1.txt", "other");
    writeFile(files / "a1.txt", "listed");
    searchIn(files.path(), QStringLiteral("a"));
    type(form->Edit3, QStringLiteral("b"));
    const QString listed = QString::fromStdString(files.path());
    const auto question = [&](const QString &inBox) {
        return QStringLiteral(
                   "ask 是/否（默认否）: 列表中的文件来自“%1”，而不是目录范围中的“%2”。仍要修改“%1”中的文件吗？")
            .arg(listed, inBox);
    };

    type(form->Edit1, QString::fromStdString(other.path()));
    messages.answers = {false};
    modify();
    EXPECT_EQ(messages.log, QStringList{question(QString::fromStdString(other.path()))});
    EXPECT_EQ(files.names(), std::set<std::string>{"a1.txt"});
    EXPECT_EQ(count(), QStringLiteral("1"));

    messages.log.clear();
    messages.answers = {true};
    modify();
    EXPECT_EQ(messages.log, (QStringList{question(QString::fromStdString(other.path())),
                                         QStringLiteral("message: 文件名称修改成功")}));
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "b1.txt"}));
    EXPECT_EQ(other.names(), std::set<std::string>{"a1.txt"});

    // The box naming the list's folder otherwise spelt, or naming none: the
    // run goes on without a question.
    for (const QString &inBox : {listed + QStringLiteral("/./"), QString()}) {
        messages.log.clear();
        std::remove((files / "b1.txt").c_str());
        searchIn(files.path(), QStringLiteral("a"));
        type(form->Edit1, inBox);
        modify();
        EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 文件名称修改成功")}) << inBox.toStdString();
    }
}

} // namespace

namespace {

// A new name that is taken stops the run before anything is made, and its
// message names the row's old and new name, then what holds the name or is
// to take it too.
TEST_F(HandlersTest, AClashNamesItsFiles)
{
    struct Case {
        const char *what;
        std::vector<std::string> listed, unlisted;
        QString target, replacement;
    };
    const Case cases[] = {
        {"an entry outside the list holds it", {"a1.txt"}, {"b1.txt"}, QStringLiteral("a"), QStringLiteral("b")},
        {"it is a listed file's name", {"a", "aa"}, {}, QStringLiteral("a"), QStringLiteral("aa")},
        {"another listed file is to take it", {"a1", "A1"}, {}, QStringLiteral("a"), QStringLiteral("b")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir where;
        for (const std::string &name : c.listed)
            writeFile(where / name, name);
        searchIn(where.path(), c.target);
        for (const std::string &name : c.unlisted)
            writeFile(where / name, "unlisted");
        type(form->Edit3, c.replacement);
        QStringList listed;
        for (int row = 0; row < form->ADOQuery1->recordCount(); ++row)
            listed << QString::fromUtf8(form->ADOQuery1->valueAt(row, 1).toByteArray());
        ASSERT_EQ(listed.size(), int(c.listed.size()));
        const std::set<std::string> before = where.names();
        messages.log.clear();
        modify();
        EXPECT_EQ(where.names(), before);

        QString expected;
        if (!c.unlisted.empty())
            expected = QStringLiteral("原名称：a1.txt\n新名称：b1.txt\n“b1.txt”已存在");
        else if (c.replacement == QStringLiteral("aa"))
            expected = QStringLiteral("原名称：a\n新名称：aa\n列表中的文件“aa”已使用这个名称");
        else // the later of the two in the list's order stops
            expected =
                QStringLiteral("原名称：%1\n新名称：b1\n列表中的文件“%2”也将改为这个名称").arg(listed[1], listed[0]);
        EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: 新文件生成失败，失败号为：80\n") + expected});
    }
}

} // namespace

namespace {

// A folder dropped on the window from a file manager fills the directory
// box, its name's bytes as they are; files, several items and addresses of
// no local folder are not taken.
TEST_F(HandlersTest, AFolderDroppedOnTheWindowFillsTheDirectoryBox)
{
    writeFile(files / "a1.txt", "x");
    const std::string folder = files / "报告 2008";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const auto drop = [&](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &dropped);
        return dropped.isAccepted();
    };
    type(form->Edit1, QStringLiteral("typed"));
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(files / "a1.txt"));
    const QUrl dir = QUrl::fromLocalFile(QString::fromStdString(folder));
    for (const QList<QUrl> &refused :
         {QList<QUrl>{file}, QList<QUrl>{dir, dir}, QList<QUrl>{QUrl("https://example.org/x")}})
        EXPECT_FALSE(drop(refused));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("typed"));

    EXPECT_TRUE(drop({dir}));
    EXPECT_EQ(form->Edit1->text(), QString::fromStdString(folder));
    type(form->Edit2, QStringLiteral("a"));
    search();
    EXPECT_TRUE(messages.log.isEmpty()) << messages.log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(MainFormTestAccess::listedDirectory(*form), folder);
}

} // namespace
