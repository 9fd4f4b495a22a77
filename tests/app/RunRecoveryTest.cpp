#include "app/LongWork.h"
#include "app/RunRecovery.h"
#include "app/RunTexts.h"
#include "platform/CodePage.h"
#include "store/Connection.h"

#include "KilledLinkRun.h"
#include "RecordingMessages.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <set>
#include <string>

namespace {

// The recovery stands on its own: a window to put its progress over, the
// store's connection and the message boxes are all it needs. A run of an
// owner none recorded, killed in its deletes, is left alone while the user
// answers 否 (at the start, or from the menu item), and finished on 是.
TEST(RunRecoveryTest, AnUnprovenRunIsEndedOnlyOnceTheUserSaysNoOtherCopyRuns)
{
    TestDatabase db;
    TempDir files;
    RecordingMessages messages;
    ASSERT_TRUE(writeKilledLinkRun(db, files, "", store::RunJournal::Phase::CopiesMade));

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
