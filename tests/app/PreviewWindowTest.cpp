#include "ProgramFixture.h"
#include "app/Application.h"
#include "app/DBGrid.h"
#include "app/MainForm.h"
#include "app/PreviewWindow.h"
#include "app/Startup.h"
#include "store/Dataset.h"
#include "store/ShareDM.h"

#include "RecordingMessages.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "WorkingDirectory.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace {

// The program as it runs, in a working directory holding a fresh
// Namelot.mdb, with a directory of files to list.
class PreviewWindowTest : public ProgramFixture {
protected:
    void SetUp() override { showActive(); }

    // `names` in the directory (plus `others`, unlisted), listed by a search
    // for "a", to become "b".
    void listFiles(const TempDir &where, const std::vector<std::string> &names, bool deleteOld,
                   const std::vector<std::string> &others = {})
    {
        for (const std::string &n : names)
            writeFile(where / n, "content of " + n);
        searchIn(where.path(), QStringLiteral("a"));
        for (const std::string &n : others)
            writeFile(where / n, "other");
        type(form->Edit3, QStringLiteral("b"));
        form->CheckBox1->setChecked(deleteOld);
    }

    void pressCtrlP() { QTest::keyClick(form->DBGridEh1, Qt::Key_P, Qt::ControlModifier); }

    static QStringList column(PreviewWindow *window, int column)
    {
        QStringList out;
        const QAbstractItemModel *model = window->PreviewTable->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, column).data().toString();
        return out;
    }

    // What the grid's context menu offers for the preview, as it shows.
    QAction *previewItem()
    {
        QAction *found = nullptr;
        contextMenu([&](QMenu *menu) {
            for (QAction *a : menu->actions())
                if (a->text() == QStringLiteral("预览修改结果"))
                    found = a;
        });
        return found;
    }
};

TEST_F(PreviewWindowTest, EnabledWhileTheListIsOpenAndBothBoxesHoldText)
{
    QAction *item = previewItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item, form->ActionPreview);
    EXPECT_FALSE(item->isEnabled()); // the boxes are empty
    listFiles(files, {"a1"}, false);
    EXPECT_TRUE(form->ActionPreview->isEnabled());
    form->Edit3->clear();
    EXPECT_FALSE(form->ActionPreview->isEnabled());
    pressCtrlP();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    type(form->Edit3, QStringLiteral("b"));
    form->ADOQuery1->close();
    EXPECT_FALSE(form->ActionPreview->isEnabled());
}

// Ctrl+P opens it over the main window: every listed row in list order, what
// the run would do, the count; neither a file nor a row changes.
TEST_F(PreviewWindowTest, ShowsEveryRowAndTouchesNothing)
{
    listFiles(files, {"a1.txt", "a2.txt", "xa.txt"}, true, {"b2.txt"});
    form->ADOQuery1->moveTo(2);
    const std::set<std::string> before = files.names();
    QStringList listed;
    for (int row = 0; row < form->ADOQuery1->recordCount(); ++row)
        listed << QString::fromUtf8(form->ADOQuery1->valueAt(row, 1).toByteArray());

    withPreview([&] { pressCtrlP(); },
                [&](PreviewWindow *window) {
                    EXPECT_EQ(window->windowTitle(), QStringLiteral("修改预览"));
                    EXPECT_EQ(window->parentWidget(), form.get());
                    EXPECT_TRUE(window->isModal());
                    const QAbstractItemModel *model = window->PreviewTable->model();
                    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("原名称"));
                    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("新名称"));
                    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("结果"));
                    EXPECT_EQ(column(window, 0), listed);
                    const int taken = int(listed.indexOf(QStringLiteral("a2.txt")));
                    QStringList results;
                    for (int row = 0; row < listed.size(); ++row)
                        results << (row == taken
                                        ? QStringLiteral("在此停止：新文件生成失败，失败号为：80（“b2.txt”已存在）")
                                        : QStringLiteral("不会执行"));
                    EXPECT_EQ(column(window, 2), results);
                    EXPECT_EQ(window->CountLabel->text(), QStringLiteral("共 3 个文件"));
                    EXPECT_FALSE(window->PreviewTable->model()->flags(model->index(0, 0)) & Qt::ItemIsEditable);
                    for (QWidget *part : std::initializer_list<QWidget *>{window->PreviewTable, window->CountLabel,
                                                                          window->BeginButton, window->CloseButton})
                        EXPECT_FALSE(part->accessibleName().isEmpty()) << part->objectName().toStdString();
                    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
                });
    EXPECT_EQ(files.names(), before);
    EXPECT_EQ(form->ADOQuery1->recordCount(), 3);
    EXPECT_EQ(form->ADOQuery1->recNo(), 2);
    EXPECT_TRUE(messages.log.isEmpty()) << messages.log.join(QLatin1Char('|')).toStdString();
}

// Above the table: the list's folder, and one line that sums up the run;
// the table opens on the row where the run would stop, selected.
TEST_F(PreviewWindowTest, NamesTheFolderSumsUpAndOpensOnTheStopRow)
{
    struct Case {
        const char *what;
        std::vector<std::string> others;
        bool stops;
    };
    for (const Case &c : {Case{"every file renamed", {}, false}, Case{"a new name taken", {"b2.txt"}, true}}) {
        SCOPED_TRACE(c.what);
        TempDir where;
        listFiles(where, {"a1.txt", "a2.txt", "a3.txt", "a4.txt"}, true, c.others);
        QStringList listed;
        for (int row = 0; row < form->ADOQuery1->recordCount(); ++row)
            listed << QString::fromUtf8(form->ADOQuery1->valueAt(row, 1).toByteArray());
        const int taken = int(listed.indexOf(QStringLiteral("a2.txt")));
        withPreview([&] { form->ActionPreview->trigger(); },
                    [&](PreviewWindow *window) {
                        EXPECT_EQ(window->FolderLabel->text(),
                                  QStringLiteral("目录：") + QString::fromStdString(where.path()));
                        const QModelIndex current = window->PreviewTable->currentIndex();
                        if (c.stops) {
                            // Stopped by the look, the run makes nothing at all.
                            EXPECT_EQ(window->SummaryLabel->text(),
                                      QStringLiteral("第 %1 行将停止（失败号为：80），不会执行 3 个").arg(taken + 1));
                            EXPECT_EQ(current.row(), taken);
                            EXPECT_TRUE(window->PreviewTable->selectionModel()->isRowSelected(taken, {}));
                        } else {
                            EXPECT_EQ(window->SummaryLabel->text(), QStringLiteral("全部 4 个文件将重命名"));
                            EXPECT_FALSE(window->PreviewTable->selectionModel()->hasSelection());
                        }
                        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
                    });
    }
}

// Each row has a tick box, ticked. The rows unticked leave the list when the
// preview's "修改文件" starts the run, as a search that no longer found them
// would make them; closed without running, the preview changes nothing.
TEST_F(PreviewWindowTest, UntickedRowsLeaveTheListTheRunActsOn)
{
    // a3.txt's new name is taken: the run stops there, and the list shows
    // what it acted on.
    listFiles(files, {"a1.txt", "a2.txt", "a3.txt"}, true, {"b3.txt"});
    const auto untick = [](const QString &name) {
        return [name](PreviewWindow *window) {
            QAbstractItemModel *model = window->PreviewTable->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex box = model->index(row, 0);
                EXPECT_TRUE(model->flags(box) & Qt::ItemIsUserCheckable);
                EXPECT_EQ(box.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
                if (box.data().toString() == name) {
                    EXPECT_TRUE(model->setData(box, Qt::Unchecked, Qt::CheckStateRole));
                    EXPECT_EQ(box.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
                }
            }
        };
    };

    withPreview([&] { form->ActionPreview->trigger(); },
                [&](PreviewWindow *window) {
                    untick(QStringLiteral("a2.txt"))(window);
                    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
                });
    EXPECT_EQ(count(), QStringLiteral("3"));
    EXPECT_TRUE(messages.log.isEmpty());

    withPreview([&] { form->ActionPreview->trigger(); },
                [&](PreviewWindow *window) {
                    untick(QStringLiteral("a2.txt"))(window);
                    QTest::mouseClick(window->BeginButton, Qt::LeftButton);
                });
    ASSERT_EQ(messages.messageTexts().size(), 1);
    EXPECT_TRUE(messages.messageTexts().front().startsWith(QStringLiteral("新文件生成失败，失败号为：80")));
    EXPECT_EQ(count(), QStringLiteral("2"));
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "a2.txt", "a3.txt", "b3.txt"}));

    // The list without a2.txt, run again once the name is free.
    messages.log.clear();
    std::remove((files / "b3.txt").c_str());
    withPreview([&] { form->ActionPreview->trigger(); },
                [&](PreviewWindow *window) {
                    EXPECT_EQ(window->PreviewTable->model()->rowCount(), 2);
                    QTest::mouseClick(window->BeginButton, Qt::LeftButton);
                });
    EXPECT_EQ(messages.messageTexts(), QStringList{QStringLiteral("文件名称修改成功")});
    EXPECT_EQ(files.names(), (std::set<std::string>{"b1.txt", "a2.txt", "b3.txt"}));
}

// "修改文件" in the preview ends as the big button does: the same messages,
// the same files, the same list; once for a run that finishes, once for one
// that stops.
TEST_F(PreviewWindowTest, ItsModifyButtonEndsAsTheBigButtonDoes)
{
    for (const bool stops : {false, true}) {
        SCOPED_TRACE(stops ? "a run that stops" : "a run that finishes");
        const std::vector<std::string> others = stops ? std::vector<std::string>{"b2"} : std::vector<std::string>{};
        struct Outcome {
            QStringList log;
            std::set<std::string> files;
            int listed;
        };
        const auto outcome = [&](const TempDir &where) {
            Outcome o{messages.log, where.names(), form->ADOQuery1->recordCount()};
            messages.log.clear();
            return o;
        };

        TempDir byButton, byPreview;
        listFiles(byButton, {"a1", "a2"}, true, others);
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
        const Outcome expected = outcome(byButton);

        listFiles(byPreview, {"a1", "a2"}, true, others);
        withPreview([&] { form->ActionPreview->trigger(); },
                    [&](PreviewWindow *window) { QTest::mouseClick(window->BeginButton, Qt::LeftButton); });
        const Outcome got = outcome(byPreview);
        EXPECT_EQ(got.log, expected.log);
        EXPECT_EQ(got.files, expected.files);
        EXPECT_EQ(got.listed, expected.listed);
        EXPECT_EQ(got.log.size(), 1);
    }
}

// A tick changes the run at once: the results, the stop row, the sum and
// the count follow the rows left in; "全选" and "全不选" tick every row or
// none, and with none "修改文件" cannot start a run.
TEST_F(PreviewWindowTest, TheResultsFollowTheTicks)
{
    listFiles(files, {"a1.txt", "a2.txt", "a3.txt"}, true, {"b2.txt"});
    QStringList listed;
    for (int row = 0; row < form->ADOQuery1->recordCount(); ++row)
        listed << QString::fromUtf8(form->ADOQuery1->valueAt(row, 1).toByteArray());
    const int taken = int(listed.indexOf(QStringLiteral("a2.txt")));
    withPreview([&] { form->ActionPreview->trigger(); },
                [&](PreviewWindow *window) {
                    QAbstractItemModel *model = window->PreviewTable->model();
                    EXPECT_EQ(window->SummaryLabel->text(),
                              QStringLiteral("第 %1 行将停止（失败号为：80），不会执行 2 个").arg(taken + 1));
                    EXPECT_TRUE(model->setData(model->index(taken, 0), Qt::Unchecked, Qt::CheckStateRole));
                    EXPECT_EQ(window->SummaryLabel->text(), QStringLiteral("2 个文件将重命名，1 个不修改"));
                    EXPECT_EQ(window->CountLabel->text(), QStringLiteral("共 3 个文件，已勾选 2 个"));
                    QStringList results;
                    for (int row = 0; row < 3; ++row)
                        results << (row == taken ? QStringLiteral("不修改") : QStringLiteral("将重命名"));
                    EXPECT_EQ(column(window, 2), results);

                    QTest::mouseClick(window->UntickAllButton, Qt::LeftButton);
                    EXPECT_EQ(window->SummaryLabel->text(), QStringLiteral("没有勾选的文件，3 个不修改"));
                    EXPECT_FALSE(window->BeginButton->isEnabled());
                    QTest::mouseClick(window->TickAllButton, Qt::LeftButton);
                    EXPECT_TRUE(window->BeginButton->isEnabled());
                    EXPECT_EQ(window->CountLabel->text(), QStringLiteral("共 3 个文件"));
                    EXPECT_EQ(window->SummaryLabel->text(),
                              QStringLiteral("第 %1 行将停止（失败号为：80），不会执行 2 个").arg(taken + 1));
                    QTest::mouseClick(window->CloseButton, Qt::LeftButton);
                });
}

// Every row shows its own refusal, the first marked as where the run stops;
// a listed folder after the stop row says so too.
TEST_F(PreviewWindowTest, EveryRowShowsItsOwnRefusal)
{
    TempDir where;
    std::filesystem::create_directory(where / "a3");
    listFiles(where, {"a1", "a2"}, true, {"b1"});
    QStringList listed;
    for (int row = 0; row < form->ADOQuery1->recordCount(); ++row)
        listed << QString::fromUtf8(form->ADOQuery1->valueAt(row, 1).toByteArray());
    ASSERT_EQ(listed.size(), 3);
    withPreview(
        [&] { form->ActionPreview->trigger(); },
        [&](PreviewWindow *window) {
            QStringList expected;
            for (const QString &name : listed)
                expected << (name == QStringLiteral("a1")
                                 ? QStringLiteral("在此停止：新文件生成失败，失败号为：80（“b1”已存在）")
                             : name == QStringLiteral("a3") ? QStringLiteral("新文件生成失败，失败号为：5")
                                                            : QStringLiteral("不会执行"));
            EXPECT_EQ(column(window, 2), expected);
            EXPECT_TRUE(window->SummaryLabel->text().endsWith(QStringLiteral("不会执行 2 个（其中 1 个也将失败）")))
                << window->SummaryLabel->text().toStdString();
        });
}

// The columns sort, and a third click on a title gives the list's order
// back; the main window's list keeps its order all along.
TEST_F(PreviewWindowTest, TheColumnsSortInThePreviewOnly)
{
    listFiles(files, {"a10", "a9", "xa", "a2"}, false);
    QStringList listed;
    for (int row = 0; row < form->ADOQuery1->recordCount(); ++row)
        listed << QString::fromUtf8(form->ADOQuery1->valueAt(row, 1).toByteArray());
    withPreview([&] { form->ActionPreview->trigger(); },
                [&](PreviewWindow *window) {
                    QHeaderView *titles = window->PreviewTable->horizontalHeader();
                    EXPECT_EQ(column(window, 0), listed);
                    titles->setSortIndicator(1, Qt::AscendingOrder);
                    EXPECT_EQ(column(window, 1), (QStringList{QStringLiteral("b2"), QStringLiteral("b9"),
                                                              QStringLiteral("b10"), QStringLiteral("xb")}));
                    // A tick follows its row wherever the row stands.
                    QAbstractItemModel *model = window->PreviewTable->model();
                    model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
                    EXPECT_EQ(window->unticked(),
                              std::vector<std::size_t>{std::size_t(listed.indexOf(QStringLiteral("a2")))});
                    titles->setSortIndicator(1, Qt::DescendingOrder);
                    EXPECT_EQ(column(window, 1).front(), QStringLiteral("xb"));
                    EXPECT_EQ(model->index(3, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
                    titles->setSortIndicator(-1, Qt::AscendingOrder);
                    EXPECT_EQ(column(window, 0), listed);
                });
    QStringList after;
    for (int row = 0; row < form->ADOQuery1->recordCount(); ++row)
        after << QString::fromUtf8(form->ADOQuery1->valueAt(row, 1).toByteArray());
    EXPECT_EQ(after, listed);
}

// The characters that replace the target are marked in the new name: a
// name changed in two places shows two marks.
TEST_F(PreviewWindowTest, TheReplacedCharactersAreMarked)
{
    for (const std::string n : {"IMG_2008_02008.JPG", "报告2008.doc"})
        writeFile(files / n, "x");
    searchIn(files.path(), QStringLiteral("2008"));
    type(form->Edit3, QStringLiteral("2009"));
    withPreview([&] { form->ActionPreview->trigger(); },
                [&](PreviewWindow *window) {
                    const QAbstractItemModel *model = window->PreviewTable->model();
                    for (int row = 0; row < model->rowCount(); ++row) {
                        const QModelIndex name = model->index(row, PreviewModel::NewNameColumn);
                        const QString text = name.data().toString();
                        const QList<int> spans = name.data(PreviewModel::ReplacedRole).value<QList<int>>();
                        SCOPED_TRACE(text.toStdString());
                        const QList<int> expected =
                            text.startsWith(QStringLiteral("IMG")) ? QList<int>{4, 4, 10, 4} : QList<int>{2, 4};
                        EXPECT_EQ(spans, expected);
                        for (qsizetype k = 0; k + 1 < spans.size(); k += 2)
                            EXPECT_EQ(text.mid(spans[k], spans[k + 1]), QStringLiteral("2009"));
                    }
                    // Painted, the marks take no more room than the text.
                    window->PreviewTable->viewport()->grab();
                });
}

// Without a stop the preview opens at the top of a long list, its folder
// absolute and clean.
TEST_F(PreviewWindowTest, OpensAtTheTopNamingTheFolderCleanly)
{
    TempDir top;
    std::filesystem::create_directories(top / "run");
    std::filesystem::create_directories(top / "photos");
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("a" + std::to_string(i));
    for (const std::string &n : names)
        writeFile(top / ("photos/" + n), "x");
    {
        WorkingDirectory here;
        here.moveTo(top / "run");
        searchIn("../photos", QStringLiteral("a"));
    }
    type(form->Edit3, QStringLiteral("b"));
    withPreview([&] { form->ActionPreview->trigger(); },
                [&](PreviewWindow *window) {
                    QTest::qWait(20);
                    EXPECT_EQ(window->FolderLabel->text(),
                              QStringLiteral("目录：")
                                  + QString::fromStdString(std::filesystem::canonical(top / "photos").string()));
                    EXPECT_EQ(window->PreviewTable->verticalScrollBar()->value(), 0);
                    EXPECT_EQ(window->PreviewTable->currentIndex().row(), 0);
                });
}

// `namelot DIR`: the directory box holds DIR; a text that names no directory
// is there as typed, and the search answers for it.
TEST(StartDirectoryTest, TheArgumentStandsInTheDirectoryBox)
{
    TestDatabase db;
    WorkingDirectory cwd;
    cwd.moveTo(db.directory().toStdString());
    TempDir folder;
    const std::string missing = folder / "不在";
    for (const std::string &argument : {folder.path(), missing}) {
        SCOPED_TRACE(argument);
        RecordingMessages messages;
        QString shown;
        bool typingStartsInTheTarget = false;
        // Once the program is up and its start-up work (the recovery) done,
        // as the user would find it.
        std::function<void()> actOnceReady = [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TFormMain *>(w)) {
                    if (form->working()) {
                        QTimer::singleShot(10, actOnceReady);
                        return;
                    }
                    shown = form->Edit1->text();
                    typingStartsInTheTarget = form->focusWidget() == form->Edit2;
                    form->Edit2->setText(QStringLiteral("a"));
                    form->ActionSearch->trigger();
                    form->close();
                }
        };
        QTimer::singleShot(0, actOnceReady);
        EXPECT_EQ(runProgram(*static_cast<TApplication *>(qApp), defaultModules, argument), 0);
        EXPECT_EQ(shown, QString::fromStdString(argument));
        EXPECT_TRUE(typingStartsInTheTarget);
        EXPECT_EQ(QDir::currentPath(), db.directory());
        const QStringList expected =
            argument == missing ? QStringList{QStringLiteral("message: 目录打开失败，失败号为：2")} : QStringList{};
        EXPECT_EQ(messages.log, expected);
    }
}

} // namespace
