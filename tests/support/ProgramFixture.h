#pragma once

#include "app/DBGrid.h"
#include "app/MainForm.h"
#include "platform/CodePage.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/ShareDM.h"

#include "HookScope.h"
#include "RecordingMessages.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "WorkingDirectory.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// The program's two modules, made in the program's order and bound as it
// binds them.
struct Program {
    explicit Program(const char *codePage = "UTF-8")
        : form(std::make_unique<TFormMain>(platform::CodePage::byName(codePage))),
          modules(std::make_unique<TShareDataModule>())
    {
        form->ADOQuery1->setConnection(modules->ADOConnection1);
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
    // The footer's count of listed rows.
    QString count() const { return form->DBGridEh1->footerText(1); }
};
