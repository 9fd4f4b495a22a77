#pragma once

#include "app/DBGrid.h"
#include "app/MainForm.h"
#include "app/PreviewWindow.h"
#include "platform/CodePage.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/ShareDM.h"

#include "HookScope.h"
#include "WaysHook.h"
#include "RecordingMessages.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "WorkingDirectory.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

// The program's two modules, made in the program's order and bound as it
// binds them.
struct Program {
    explicit Program(const char *codePage = "UTF-8")
        : form(std::make_unique<TFormMain>(platform::CodePage::byName(codePage))),
          modules(std::make_unique<TShareDataModule>())
    {
        form->setDataModule(*modules);
    }
    ~Program()
    {
        form.reset();
        modules.reset();
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    std::unique_ptr<TFormMain> form;
    std::unique_ptr<TShareDataModule> modules;
};

// The program as a user meets it: started in a directory holding an empty
// Namelot.mdb, its message boxes recorded, and a directory of files to work
// on; with the steps a user takes in the window.
class ProgramFixture : public ::testing::Test {
protected:
    TestDatabase db;
    WorkingDirectory cwd;
    int moved = (cwd.moveTo(db.directory().toStdString()), 0);
    RecordingMessages messages;
    Program program;
    std::unique_ptr<TFormMain> &form = program.form;
    std::unique_ptr<TShareDataModule> &modules = program.modules;
    TempDir files;

    // Shown and given the keyboard, as a user's click gives it.
    void showActive()
    {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void type(QLineEdit *edit, const QString &text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void search() { QTest::mouseClick(form->SpeedButton1, Qt::LeftButton); }
    void modify() { QTest::mouseClick(form->SpeedButton2, Qt::LeftButton); }
    // `target` searched for in `where`, both typed into their boxes.
    void searchIn(const std::string &where, const QString &target)
    {
        type(form->Edit1, QString::fromStdString(where));
        type(form->Edit2, target);
        search();
    }
    // The footer's count of listed rows.
    QString count() const { return form->DBGridEh1->footerText(1); }

    // The files a long run works on: a1.txt ... a12.txt.
    static std::set<std::string> twelveNames()
    {
        std::set<std::string> names;
        for (int i = 1; i <= 12; ++i)
            names.insert("a" + std::to_string(i) + ".txt");
        return names;
    }
    // Those twelve files, alone in `files` and each holding its number,
    // listed by a search for "a", to become "b".
    void listTwelveFiles()
    {
        for (const std::string &n : files.names())
            std::remove((files / n).c_str());
        for (int i = 1; i <= 12; ++i)
            writeFile(files / ("a" + std::to_string(i) + ".txt"), std::to_string(i));
        searchIn(files.path(), QStringLiteral("a"));
        ASSERT_EQ(count(), QStringLiteral("12"));
        type(form->Edit3, QStringLiteral("b"));
    }

    // Opens the grid's context menu as a right click does; `inMenu` runs
    // while it shows, then the menu is closed unless `inMenu` closed it.
    void contextMenu(const std::function<void(QMenu *)> &inMenu)
    {
        whileShown<QMenu>(
            [this] {
                QWidget *viewport = form->DBGridEh1->viewport();
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                        viewport->mapToGlobal(QPoint(20, 20)));
                QApplication::sendEvent(viewport, &event);
            },
            inMenu);
    }

    // Runs `inWindow` on the preview window once it shows, then closes it
    // unless `inWindow` did; `open` is what opens it.
    void withPreview(const std::function<void()> &open, const std::function<void(PreviewWindow *)> &inWindow)
    {
        whileShown<PreviewWindow>(open, inWindow);
    }

    // Runs `inside` on the popup (a menu) or modal window of type `Shown`
    // that `open` shows, as soon as it shows, then closes it unless `inside`
    // did. The test fails when none shows.
    template <typename Shown>
    static void whileShown(const std::function<void()> &open, const std::function<void(Shown *)> &inside)
    {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            QWidget *active =
                std::is_base_of_v<QMenu, Shown> ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
            auto *window = qobject_cast<Shown *>(active);
            if (!window)
                return;
            shown = true;
            inside(window);
            if (!window->isVisible())
                return;
            if constexpr (std::is_base_of_v<QDialog, Shown>)
                window->reject();
            else
                window->close();
        });
        open();
        EXPECT_TRUE(shown);
    }
};
