/*
 * Tests ReopenQuery, which reopens a Dataset on given SQL and reports a failure text. A success
 * refetches the rows, including ones written since the last open, and puts the cursor back on row
 * 0. A failure leaves the dataset closed and at end of data, and sends the text to the most
 * recently created live RecordingNotices sink, or to stderr when no sink exists.
 */
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/PublicFunction.h"

#include "RecordingNotices.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

const QString &enabled = store::filetable::listQuery;
const QString &failure = store::filetable::openFailedText;

TEST(ReopenQueryTest, ReopensWithTheNewTextAndFetchesAgain)
{
    TestDatabase db;
    db.addRows({"a", "b"}, true);
    WiredStore wired(db.path());
    store::Dataset &query = wired.list;
    RecordingNotices notices;

    ASSERT_TRUE(ReopenQuery(&query, enabled, failure));
    EXPECT_EQ(query.sql(), enabled);
    query.next();
    db.addRows({"c"}, true);
    // The cursor was left on row 1 by next(); the reopen must count the row added since and return
    // to row 0.
    ASSERT_TRUE(ReopenQuery(&query, enabled, failure));
    EXPECT_EQ(query.recordCount(), 3);
    EXPECT_EQ(query.recNo(), 0);
    EXPECT_TRUE(notices.log.isEmpty());
}

TEST(ReopenQueryTest, FailureShowsTheTextAndLeavesTheQueryClosed)
{
    QTemporaryDir dir;
    // The list query is expected to fail against the database named in this fresh temporary
    // directory.
    WiredStore wired(databaseIn(dir.path()));
    store::Dataset &query = wired.list;
    RecordingNotices notices;
    EXPECT_FALSE(ReopenQuery(&query, enabled, failure));
    EXPECT_EQ(notices.log, QStringList{failure});
    EXPECT_FALSE(query.active());
    EXPECT_TRUE(query.eof());
}

// With no sink connected (a tool without a window), the text is not lost: it
// goes to stderr; a sink that goes away puts the one before it back.
TEST(ReopenQueryTest, FailureTextGoesToStderrWithoutASink)
{
    QTemporaryDir dir;
    WiredStore wired(databaseIn(dir.path()));
    store::Dataset &query = wired.list;
    {
        RecordingNotices outer;
        {
            RecordingNotices inner;
            EXPECT_FALSE(ReopenQuery(&query, enabled, failure));
            EXPECT_EQ(inner.log, QStringList{failure});
        }
        // With the inner sink destroyed, the outer one receives the text again.
        EXPECT_FALSE(ReopenQuery(&query, enabled, failure));
        EXPECT_EQ(outer.log, QStringList{failure});
    }
    // No sink remains, so the text is expected on stderr, followed by one newline.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReopenQuery(&query, enabled, failure));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), failure.toStdString() + "\n");
}

} // namespace
