#include "app/Messages.h"

#include "store/PublicFunction.h"

#include "RecordingMessages.h"
#include "WiredStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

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
        EXPECT_EQ(errorReportText(text), shown) << text.toStdString();
}

// The store's failure text reaches whichever service is installed when it is
// shown, as a plain message, never as an error report.
TEST(MessagesTest, StoreFailureNoticesAreShownAsPlainMessages)
{
    const store::FailureNotice previous = store::setFailureNotice({});
    showFailureNoticesAsMessages();
    QTemporaryDir dir;
    WiredStore wired(databaseIn(dir.path()));
    const QString failure = QStringLiteral("数据库打开失败");
    {
        RecordingMessages first;
        EXPECT_FALSE(wired.refresh());
        RecordingMessages second;
        EXPECT_FALSE(wired.refresh());
        EXPECT_EQ(first.log, QStringList{QStringLiteral("message: ") + failure});
        EXPECT_EQ(second.log, QStringList{QStringLiteral("message: ") + failure});
    }
    store::setFailureNotice(previous);
}

} // namespace
