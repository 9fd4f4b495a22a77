#include "app/LongWork.h"
#include "app/RunRecovery.h"
#include "app/RunTexts.h"
#include "platform/CodePage.h"
#include "platform/FileStamp.h"
#include "platform/ProcessOwner.h"
#include "store/Connection.h"
#include "store/RunJournal.h"

#include "JournalAtOnce.h"
#include "JournalSql.h"
#include "RecordingMessages.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Journal = store::RunJournal;

// The recovery stands on its own: a window to put its progress over, the
// store's connection and the message boxes are all it needs. A run of an
// owner none recorded, killed in its deletes, is left alone while the user
// answers 否 (at the start, or from the menu item), and finished on 是.
TEST(RunRecoveryTest, AnUnprovenRunIsEndedOnlyOnceTheUserSaysNoOtherCopyRuns)
{
    TestDatabase db;
    TempDir files;
    RecordingMessages messages;
    writeFile(files / "a1.txt", "one");
    ASSERT_EQ(link((files / "a1.txt").c_str(), (files / "b1.txt").c_str()), 0);
    std::vector<Journal::File> plan(1);
    plan[0].oldName = "a1.txt";
    plan[0].newName = "b1.txt";
    {
        store::Connection writer(db.path());
        Journal journal(writer);
        ASSERT_TRUE(writePlan(journal, files.path(), true, plan, platform::thisProcessOwner()));
        journal.recordMade({{0, Journal::Method::Link, *platform::stampOf(files / "b1.txt")}},
                           Journal::Phase::CopiesMade, Journal::Sync::Full);
    }
    db.exec(journalSql("UPDATE %1 SET Owner = CAST('' AS BLOB) WHERE Entry = 0"));

    const platform::CodePage utf8 = platform::CodePage::byName("UTF-8");
    QWidget window;
    LongWork work(window, utf8);
    store::Connection connection(db.path());
    RunRecovery recovery(connection, work, utf8);
    const QString question = QStringLiteral("ask 是/否（默认否）: ") + runtexts::unprovenOwnerQuestion();

    messages.answers = {false};
    recovery.atStart();
    recovery.endUnfinished();
    EXPECT_EQ(messages.log, (QStringList{question, question}));
    EXPECT_EQ(files.names(), (std::set<std::string>{"a1.txt", "b1.txt"}));
    EXPECT_TRUE(recovery.unfinishedStands());

    messages.log.clear();
    messages.answers = {true};
    recovery.endUnfinished();
    EXPECT_EQ(messages.log, (QStringList{question, QStringLiteral("message: 上次修改未完成，已完成\n%1\n共 1 个文件")
                                                                  .arg(QString::fromStdString(files.path()))}));
    EXPECT_EQ(files.names(), std::set<std::string>{"b1.txt"});
    EXPECT_EQ(readFile(files / "b1.txt"), "one");
    EXPECT_FALSE(recovery.unfinishedStands());
}

} // namespace
