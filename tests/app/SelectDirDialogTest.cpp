/*
 * Tests a directory chooser that lists the subdirectories of the working directory, shows its
 * files greyed, makes every directory it opens the process's working directory, and hands the
 * shown directory back through SelectDirectory on OK. The fixture moves each test into its own
 * temporary directory and records message boxes, failing any test whose recorder holds errors at
 * the end. Modal tests queue a zero-delay timer that finds the active dialog and drives it, so the
 * loop inside SelectDirectory always has something to end it. Names are made from raw bytes where
 * a test needs a name that is not valid text.
 */
#include "app/SelectDirDialog.h"

#include "app/Messages.h"
#include "platform/CodePage.h"
#include "platform/Path.h"

#include "RecordingMessages.h"
#include "WorkingDirectory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

// Readable failure output for QString comparisons.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Built once on first call and kept for the program's life, so every dialog in these tests is
// given the same code page object and the returned reference stays valid.
const platform::CodePage &utf8()
{
    static const platform::CodePage codePage = platform::CodePage::byName("UTF-8");
    return codePage;
}

// Rows are read in display order, so comparing with a list checks the order as well as the names.
QStringList texts(const QListWidget *list)
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row)
        result.append(list->item(row)->text());
    return result;
}

QListWidgetItem *itemNamed(const QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    // Null both when nothing matches and when more than one item matches exactly, so an ambiguous
    // name fails the caller's ASSERT_TRUE instead of quietly using the first match.
    return found.size() == 1 ? found.front() : nullptr;
}

// What the window system delivers for a double-click: a click, then the
// double-click event (which the view only honours after a press on the item).
void doubleClick(QListWidget *list, QListWidgetItem *item)
{
    // Scrolling first keeps the item's rectangle inside the viewport; without it the centre point
    // could lie outside the view and both clicks would miss the item.
    list->scrollToItem(item);
    const QPoint centre = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// Each test works in a fresh temporary directory, which is the working
// directory while the test runs; the previous one is restored afterwards.
class SelectDirDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp_.isValid());
        // The path goes through QFile::encodeName so the move uses the directory's bytes; a fatal
        // failure here stops the test before its body runs.
        ASSERT_NO_FATAL_FAILURE(cwd_.moveTo(QFile::encodeName(temp_.path()).toStdString()));
        // The working directory as the system reports it (the temporary
        // directory may lie behind a link).
        base_ = QString::fromStdString(platform::currentDirectory());
    }

    void TearDown() override
    {
        // Any error the recorder caught during the test fails it, with all errors printed one per
        // line.
        EXPECT_TRUE(recorder_.errors().isEmpty()) << recorder_.errors().join('\n').toStdString();
    }

    void makeDirectory(const std::string &name)
    {
        // mkdir takes the name as bytes, so names that are not valid text reach the file system
        // unchanged; a nested name such as "sub/deeper" needs its parent made first.
        ASSERT_EQ(::mkdir((base_.toStdString() + "/" + name).c_str(), 0755), 0) << name;
    }

    void makeFile(const std::string &name)
    {
        // Creates an empty file; QFile reads the name as text, so tests give it only plain ASCII
        // names here.
        QFile file(base_ + "/" + QString::fromStdString(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
    }

    // Read afresh on every call, so it reports where the dialog has left the process, not where
    // the test started.
    static QString workingDirectory() { return QString::fromStdString(platform::currentDirectory()); }

    // Shows the dialog through SelectDirectory and, once its modal loop runs,
    // hands it to `drive`. A dialog that `drive` leaves open is cancelled and
    // reported, so that a failing test cannot hang.
    static bool runModal(QString &directory, const std::function<void(SelectDirDialog &)> &drive)
    {
        // Set only once the timer has found the dialog; the check after SelectDirectory returns
        // fails the test if `drive` was never reached.
        bool driven = false;
        // The lambda captures locals by reference; they outlive it because runModal does not
        // return until the dialog's loop inside SelectDirectory has ended.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<SelectDirDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "the dialog is not shown modally";
                // A SelectDirDialog may be open without being the active modal widget; rejecting
                // each one ends whatever loop SelectDirectory is waiting in.
                for (QWidget *widget : QApplication::topLevelWidgets())
                    if (auto *other = qobject_cast<SelectDirDialog *>(widget))
                        other->reject();
                return;
            }
            driven = true;
            drive(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                dialog->reject();
            }
        });
        // `directory` is in and out: the cancel tests show it keeps its text, and the OK tests
        // show it receives the directory shown.
        const bool confirmed = SelectDirDialog::SelectDirectory(directory, utf8(), nullptr);
        EXPECT_TRUE(driven);
        return confirmed;
    }

    QTemporaryDir temp_;
    WorkingDirectory cwd_;
    QString base_;
    RecordingMessages recorder_;
};

TEST_F(SelectDirDialogTest, OpensInTheWorkingDirectoryWithSortedDirectoriesAndGreyedFiles)
{
    makeDirectory("beta");
    makeDirectory("alpha");
    makeDirectory("gamma");
    makeFile("two.txt");
    makeFile("one.txt");
    // A relative link to "alpha" is listed with the directories, after "gamma", so a link to a
    // directory is treated as a directory and sorted by its own name.
    ASSERT_EQ(::symlink("alpha", (base_.toStdString() + "/link").c_str()), 0);

    SelectDirDialog dialog(utf8());
    EXPECT_EQ(dialog.windowTitle(), "Select Directory");
    EXPECT_EQ(dialog.directory(), base_);
    EXPECT_EQ(dialog.findChild<QLabel *>("PathLabel")->text(), base_);

    auto *directories = dialog.findChild<QListWidget *>("DirectoryList");
    auto *files = dialog.findChild<QListWidget *>("FileList");
    ASSERT_TRUE(directories && files);
    // The directories were made beta, alpha, gamma; the list still reads "..", then by name, so it
    // is sorted rather than in creation order.
    EXPECT_EQ(texts(directories), QStringList({"..", "alpha", "beta", "gamma", "link"}));
    EXPECT_EQ(texts(files), QStringList({"one.txt", "two.txt"}));
    // Files are listed but carry no ItemIsEnabled flag, so none of them can be chosen.
    for (int row = 0; row < files->count(); ++row)
        EXPECT_FALSE(files->item(row)->flags() & Qt::ItemIsEnabled) << row;

    // Nothing to type a path into.
    EXPECT_TRUE(dialog.findChildren<QLineEdit *>().isEmpty());
    EXPECT_FALSE(dialog.findChild<QComboBox *>("VolumeList")->isEditable());
    // Building the dialog does not move the process; only opening an entry does.
    EXPECT_EQ(workingDirectory(), base_);
}

TEST_F(SelectDirDialogTest, VolumeListHoldsTheRootAndShowsTheVolumeOfTheDirectory)
{
    SelectDirDialog dialog(utf8());
    auto *volumes = dialog.findChild<QComboBox *>("VolumeList");
    ASSERT_TRUE(volumes);
    // findData searches the items' data, not their shown text, so the root entry is the one whose
    // data is "/".
    EXPECT_GE(volumes->findData(QStringLiteral("/")), 0);
    EXPECT_EQ(volumes->currentData().toString(), QStorageInfo(base_).rootPath());
}

TEST_F(SelectDirDialogTest, EveryDirectoryOpenedBecomesTheWorkingDirectory)
{
    struct Case {
        const char *title;
        std::vector<QString> opened;
        QString expectedBelowBase; // empty: the base itself
    };
    // The expected directory is base_ followed by expectedBelowBase; in "down and back up",
    // base/sub/deeper then ".." twice gives back base itself, so ".." is resolved rather than
    // appended.
    const Case cases[] = {
        {"nothing opened", {}, ""},
        {"one level", {"sub"}, "/sub"},
        {"two levels", {"sub", "deeper"}, "/sub/deeper"},
        {"down and back up", {"sub", "deeper", "..", ".."}, ""},
    };
    makeDirectory("sub");
    makeDirectory("sub/deeper");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts again at base_, because the previous case's dialog left the working
        // directory where it stopped; a false result from setCurrentDirectory is what these tests
        // take as success.
        ASSERT_FALSE(platform::setCurrentDirectory(base_.toStdString()));
        SelectDirDialog dialog(utf8());
        for (const QString &name : c.opened)
            EXPECT_TRUE(dialog.openEntry(name)) << name.toStdString();
        const QString expected = base_ + c.expectedBelowBase;
        EXPECT_EQ(dialog.directory(), expected);
        EXPECT_EQ(dialog.findChild<QLabel *>("PathLabel")->text(), expected);
        EXPECT_EQ(workingDirectory(), expected);
        EXPECT_TRUE(recorder_.messageTexts().isEmpty());
    }
}

TEST_F(SelectDirDialogTest, DoubleClickAndEnterOpenADirectoryButHighlightingDoesNot)
{
    makeDirectory("sub");
    makeDirectory("sub/deeper");
    SelectDirDialog dialog(utf8());
    dialog.show();
    auto *directories = dialog.findChild<QListWidget *>("DirectoryList");

    QListWidgetItem *sub = itemNamed(directories, "sub");
    ASSERT_TRUE(sub);
    // Highlighting an item alone must not open it, so the working directory is still base_.
    directories->setCurrentItem(sub);
    EXPECT_EQ(workingDirectory(), base_);

    doubleClick(directories, sub);
    EXPECT_EQ(dialog.directory(), base_ + "/sub");
    EXPECT_EQ(workingDirectory(), base_ + "/sub");
    // After opening, the list is read again for the new directory: ".." and its only subdirectory.
    EXPECT_EQ(texts(directories), QStringList({"..", "deeper"}));

    directories->setCurrentItem(itemNamed(directories, "deeper"));
    // Return on the highlighted entry opens it; the checks that follow show it did not also close
    // the dialog.
    QTest::keyClick(directories, Qt::Key_Return);
    EXPECT_EQ(workingDirectory(), base_ + "/sub/deeper");
    // Enter opened the directory and did not also press OK.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(SelectDirDialogTest, OkReturnsTheDirectoryShown)
{
    makeDirectory("sub");
    // Starting with other text shows that OK replaces it with the directory shown.
    QString directory = "typed by hand";
    const bool confirmed = runModal(directory, [](SelectDirDialog &dialog) {
        auto *directories = dialog.findChild<QListWidget *>("DirectoryList");
        QListWidgetItem *sub = itemNamed(directories, "sub");
        ASSERT_TRUE(sub);
        doubleClick(directories, sub);
        QTest::mouseClick(dialog.findChild<QPushButton *>("OkButton"), Qt::LeftButton);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(directory, base_ + "/sub");
    EXPECT_EQ(workingDirectory(), base_ + "/sub");
}

TEST_F(SelectDirDialogTest, OkWithoutMovingReturnsTheWorkingDirectory)
{
    QString directory;
    const bool confirmed = runModal(directory, [](SelectDirDialog &dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton *>("OkButton"), Qt::LeftButton);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(directory, base_);
    EXPECT_EQ(workingDirectory(), base_);
}

// In every way of cancelling, the working directory stays where the dialog had moved it (sub) and
// is not put back to base_.
TEST_F(SelectDirDialogTest, CancelKeepsTheTextAndLeavesTheWorkingDirectoryWhereTheDialogWas)
{
    struct Case {
        const char *title;
        std::function<void(SelectDirDialog &)> close;
    };
    const Case cases[] = {
        {"Cancel button",
         [](SelectDirDialog &d) { QTest::mouseClick(d.findChild<QPushButton *>("CancelButton"), Qt::LeftButton); }},
        {"Escape",
         [](SelectDirDialog &d) { QTest::keyClick(d.findChild<QListWidget *>("DirectoryList"), Qt::Key_Escape); }},
        {"close box", [](SelectDirDialog &d) { d.close(); }},
    };
    makeDirectory("sub");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_FALSE(platform::setCurrentDirectory(base_.toStdString()));
        QString directory = "typed by hand";
        const bool confirmed = runModal(directory, [&](SelectDirDialog &dialog) {
            EXPECT_TRUE(dialog.openEntry("sub"));
            c.close(dialog);
        });
        EXPECT_FALSE(confirmed);
        EXPECT_EQ(directory, "typed by hand");
        EXPECT_EQ(workingDirectory(), base_ + "/sub");
    }
}

TEST_F(SelectDirDialogTest, NextOpeningStartsWhereTheLastOneWasCancelled)
{
    makeDirectory("sub");
    QString directory;
    runModal(directory, [](SelectDirDialog &dialog) {
        dialog.openEntry("sub");
        dialog.reject();
    });
    // The new dialog starts in sub because it opens in the working directory, which the cancelled
    // one left there.
    SelectDirDialog again(utf8());
    EXPECT_EQ(again.directory(), base_ + "/sub");
}

TEST_F(SelectDirDialogTest, TheRootEndsInASlashAndHasNoWayUp)
{
    struct Case {
        const char *title;
        std::function<void(SelectDirDialog &)> move;
    };
    const Case cases[] = {
        {"volume list",
         [](SelectDirDialog &d) {
             auto *volumes = d.findChild<QComboBox *>("VolumeList");
             const int root = volumes->findData(QStringLiteral("/"));
             ASSERT_GE(root, 0);
             // Emitting activated stands in for the user picking the root from the volume list.
             emit volumes->activated(root);
         }},
        {"chooseVolume", [](SelectDirDialog &d) { EXPECT_TRUE(d.chooseVolume("/")); }},
        {"going up",
         [](SelectDirDialog &d) {
             // Capped at 256 steps, so a ".." that never reaches "/" fails the test instead of
             // looping; an ASSERT inside the lambda only returns from the lambda.
             for (int step = 0; step < 256 && d.directory() != "/"; ++step)
                 ASSERT_TRUE(d.openEntry(".."));
         }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_FALSE(platform::setCurrentDirectory(base_.toStdString()));
        QString directory;
        const bool confirmed = runModal(directory, [&](SelectDirDialog &dialog) {
            c.move(dialog);
            // At the root the list holds no ".." entry.
            EXPECT_FALSE(texts(dialog.findChild<QListWidget *>("DirectoryList")).contains(".."));
            QTest::mouseClick(dialog.findChild<QPushButton *>("OkButton"), Qt::LeftButton);
        });
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(directory, "/");
        EXPECT_EQ(workingDirectory(), "/");
    }
}

TEST_F(SelectDirDialogTest, ADirectoryThatCannotBeOpenedShowsThePlatformMessageAndStays)
{
    struct Case {
        const char *name;
        int error;
    };
    const Case cases[] = {
        {"vanished", ENOENT},   // listed, then removed before it is opened
        {"plain.txt", ENOTDIR}, // a file's name given as a directory
    };
    makeDirectory("sub");
    makeDirectory("sub/vanished");
    makeFile("sub/plain.txt");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(platform::setCurrentDirectory((base_ + "/sub").toStdString()));
        recorder_.log.clear();
        SelectDirDialog dialog(utf8());
        auto *directories = dialog.findChild<QListWidget *>("DirectoryList");
        // The directory is removed after the dialog has listed it, so the entry it opens is stale.
        if (c.error == ENOENT) {
            ASSERT_EQ(::rmdir((base_ + "/sub/vanished").toStdString().c_str()), 0);
        }

        // openEntry fails and the message is the system's text for that errno, decoded as local
        // 8-bit text.
        EXPECT_FALSE(dialog.openEntry(c.name));
        EXPECT_EQ(recorder_.messageTexts(),
                  QStringList(QString::fromLocal8Bit(std::generic_category().message(c.error))));
        EXPECT_EQ(dialog.directory(), base_ + "/sub");
        EXPECT_EQ(workingDirectory(), base_ + "/sub");
        // For "vanished" the list is read again and no longer holds it; "plain.txt" was only ever
        // in the file list.
        EXPECT_FALSE(texts(directories).contains(c.name));
    }
}

TEST_F(SelectDirDialogTest, ANameTheCodePageCannotShowStillOpens)
{
    // Bytes that are no character in UTF-8 or ASCII: the entry shows with
    // replacement characters, and opening it must use its bytes, not its text.
    const std::string name = "\xff\xfe";
    makeDirectory(name);
    SelectDirDialog dialog(utf8());
    dialog.show();
    auto *directories = dialog.findChild<QListWidget *>("DirectoryList");
    // Two rows: ".." and the single directory, so row 1 is the undecodable name.
    ASSERT_EQ(directories->count(), 2);
    doubleClick(directories, directories->item(1));
    EXPECT_EQ(platform::currentDirectory(), base_.toStdString() + "/" + name);
    EXPECT_TRUE(recorder_.messageTexts().isEmpty());
    // The temporary directory cannot remove a name it cannot decode.
    ASSERT_FALSE(platform::setCurrentDirectory(base_.toStdString()));
    EXPECT_EQ(::rmdir((base_.toStdString() + "/" + name).c_str()), 0);
}

// The dialog shows names, and returns the chosen directory, in the code page
// it is given, whatever the locale.
TEST_F(SelectDirDialogTest, NamesAreShownInTheGivenCodePage)
{
    const std::string report = "\xB1\xA8\xB8\xE6"; // 报告 in GBK
    makeDirectory(report);
    // By its bytes: QFile would take the name as text in the locale's encoding.
    std::ofstream(base_.toStdString() + "/" + report + ".txt");
    // Under GBK the bytes show as two Chinese characters; under UTF-8 they are expected as
    // whatever that code page's toUnicode makes of them, and opening by that text must still reach
    // the byte name.
    struct Case {
        const char *codePage;
        QString shown;
    };
    const Case cases[] = {
        {"GBK", QStringLiteral("报告")},
        {"UTF-8", platform::CodePage::byName("UTF-8").toUnicode(report)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage);
        ASSERT_FALSE(platform::setCurrentDirectory(base_.toStdString()));
        SelectDirDialog dialog(platform::CodePage::byName(c.codePage));
        EXPECT_EQ(texts(dialog.findChild<QListWidget *>("DirectoryList")), QStringList({"..", c.shown}));
        EXPECT_EQ(texts(dialog.findChild<QListWidget *>("FileList")), QStringList{c.shown + ".txt"});
        EXPECT_TRUE(dialog.openEntry(c.shown));
        EXPECT_EQ(dialog.directory(), base_ + "/" + c.shown);
        EXPECT_EQ(platform::currentDirectory(), base_.toStdString() + "/" + report);
    }
    // The working directory lies inside the byte-named directory, so the test moves out before
    // removing both names by their bytes.
    ASSERT_FALSE(platform::setCurrentDirectory(base_.toStdString()));
    EXPECT_EQ(::rmdir((base_.toStdString() + "/" + report).c_str()), 0);
    EXPECT_EQ(::unlink((base_.toStdString() + "/" + report + ".txt").c_str()), 0);
}

TEST_F(SelectDirDialogTest, HelpSaysNoHelpIsAvailableAndStays)
{
    makeDirectory("sub");
    SelectDirDialog dialog(utf8());
    dialog.show();
    dialog.openEntry("sub");
    QTest::mouseClick(dialog.findChild<QPushButton *>("HelpButton"), Qt::LeftButton);
    // Exactly one message, containing "help"; the dialog stays open and its directory is
    // unchanged.
    ASSERT_EQ(recorder_.messageTexts().size(), 1);
    EXPECT_TRUE(recorder_.messageTexts().front().contains("help", Qt::CaseInsensitive));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.directory(), base_ + "/sub");
    EXPECT_EQ(workingDirectory(), base_ + "/sub");
}

} // namespace
