#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/Messages.h"
#include "store/PublicFunction.h"

#include "RecordingMessages.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

const QString enabled = QStringLiteral("Select * From Kelvara Where FileEnable = True");
const QString failure = QStringLiteral("数据库打开失败");

TEST(ReopenQueryTest, ReopensWithTheNewTextAndFetchesAgain)
{
    TestDatabase db;
    db.addRows({"a", "b"}, true);
    store::Connection connection(db.path());
    store::Dataset query(QStringLiteral("ADOQuery1"), &connection);
    RecordingMessages messages;

    ASSERT_TRUE(ReopenQuery(&query, enabled, failure));
    EXPECT_EQ(query.sql(), enabled);
    query.next();
    db.addRows({"c"}, true);
    ASSERT_TRUE(ReopenQuery(&query, enabled, failure));
    EXPECT_EQ(query.recordCount(), 3);
    EXPECT_EQ(query.recNo(), 0);
    EXPECT_TRUE(messages.log.isEmpty());
}

TEST(ReopenQueryTest, FailureShowsTheTextAndLeavesTheQueryClosed)
{
    QTemporaryDir dir;
    store::Connection connection(dir.filePath(QStringLiteral("Namelot.mdb")));
    store::Dataset query(QStringLiteral("ADOQuery1"), &connection);
    RecordingMessages messages;
    EXPECT_FALSE(ReopenQuery(&query, enabled, failure));
    EXPECT_EQ(messages.log, QStringList{QStringLiteral("message: ") + failure});
    EXPECT_FALSE(query.active());
    EXPECT_TRUE(query.eof());
}

TEST(ErrorReportTextTest, FullStopAfterTextsEndingAboveTheDot)
{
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
        EXPECT_EQ(store::errorReportText(text), shown) << text.toStdString();
}

} // namespace
