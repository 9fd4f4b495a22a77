#include "app/ProgressWindow.h"

#include "app/Application.h"
#include "ops/Search.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

#include "TempDir.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <set>

namespace {

using namespace std::chrono_literals;
using State = ops::Progress::State;

// A clock that moves on by `step` at every reading, so that a test sets the
// pace of the work without waiting for it.
struct SteppingClock {
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds step;
    ProgressWindow::Clock clock()
    {
        return [this] {
            now += step;
            return now;
        };
    }
};

TEST(ProgressWindowTest, ShortWorkShowsNoWindow)
{
    SteppingClock time{{}, 10ms};
    ProgressWindow window(QStringLiteral("正在搜索文件…"), platform::CodePage::byName("UTF-8"), nullptr,
                          time.clock());
    for (std::size_t i = 0; i < 40; ++i) // 400 ms in all
        EXPECT_TRUE(window.update(State{i, 40, 0, 0, "a"}));
    EXPECT_FALSE(window.isVisible());
}

TEST(ProgressWindowTest, LongWorkShowsCountsBytesNameAndTimeLeft)
{
    SteppingClock time{{}, 100ms};
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("GBK"), nullptr,
                          time.clock());
    const std::string name = "\xB1\xA8\xB8\xE6.doc"; // 报告.doc in GBK
    std::size_t done = 0;
    for (; done < 20 && !window.isVisible(); ++done)
        window.update(State{done, 100, 0, 0, name});
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), TApplication::title());
    EXPECT_EQ(window.CountLabel->text(), QStringLiteral("%1 / 100 个文件").arg(done - 1));
    EXPECT_EQ(window.NameLabel->text(), QStringLiteral("报告.doc"));
    // Within one large file, its bytes move the bar and show beside its name.
    int before = window.Bar->value();
    window.update(State{done, 100, 3 << 20, 8 << 20, name});
    EXPECT_GT(window.Bar->value(), before);
    EXPECT_EQ(window.NameLabel->text(), QStringLiteral("报告.doc（3.0 MB / 8.0 MB）"));
    before = window.Bar->value();
    for (std::size_t i = 0; i < 30; ++i, ++done)
        window.update(State{done, 100, 0, 0, name});
    EXPECT_GT(window.Bar->value(), before);
    EXPECT_TRUE(window.TimeLabel->text().startsWith(QStringLiteral("剩余时间：约 ")))
        << window.TimeLabel->text().toStdString();
}

TEST(ProgressWindowTest, CancelStopsTheWorkUnlessItMayNoLongerStop)
{
    SteppingClock time{{}, 600ms};
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("UTF-8"), nullptr,
                          time.clock());
    EXPECT_TRUE(window.update(State{}));
    ASSERT_TRUE(window.isVisible());
    window.setStoppable(false);
    EXPECT_FALSE(window.CancelButton->isEnabled());
    window.setStoppable(true);
    window.CancelButton->click();
    EXPECT_FALSE(window.update(State{}));
    EXPECT_FALSE(window.CancelButton->isEnabled());
    // Screen readers find its parts by name.
    EXPECT_EQ(window.CancelButton->accessibleName(), QStringLiteral("取消"));
    EXPECT_EQ(window.CountLabel->accessibleName(), QStringLiteral("进度"));
    EXPECT_EQ(window.NameLabel->accessibleName(), QStringLiteral("当前文件"));
}

// Sizes are in the window's language: bytes as "字节", then KB, MB and GB
// with one decimal.
TEST(ProgressWindowTest, SizesAreShownInChinese)
{
    const std::pair<std::uint64_t, QString> cases[] = {
        {0, QStringLiteral("0 字节")},
        {1023, QStringLiteral("1023 字节")},
        {1024, QStringLiteral("1.0 KB")},
        {1536, QStringLiteral("1.5 KB")},
        {(1 << 20) - 1, QStringLiteral("1.0 MB")},
        {3ull << 20, QStringLiteral("3.0 MB")},
        {4ull << 30, QStringLiteral("4.0 GB")},
        {5000ull << 30, QStringLiteral("5000.0 GB")},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(ProgressWindow::sizeText(bytes), text) << bytes;
}

// After "取消" a modify run is taken back: the window says so, and that
// cannot be stopped.
TEST(ProgressWindowTest, TakingBackSaysSoAndCannotBeStopped)
{
    SteppingClock time{{}, 600ms};
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("UTF-8"), nullptr,
                          time.clock());
    EXPECT_TRUE(window.update(State{}));
    window.CancelButton->click();
    window.takingBack();
    EXPECT_EQ(window.CaptionLabel->text(), QStringLiteral("正在撤销…"));
    EXPECT_EQ(window.accessibleName(), QStringLiteral("正在撤销…"));
    EXPECT_FALSE(window.CancelButton->isEnabled());
    window.update(State{1, 2, 0, 0, "a"});
    EXPECT_EQ(window.CaptionLabel->text(), QStringLiteral("正在撤销…"));
}

// A search stopped with "取消" lists the matching entries it read before,
// as any search lists them (the table's rows reused first), and disables the
// rest of the table. The search tells of its progress every few dozen
// entries, so the directory holds enough of them for the window to appear.
TEST(ProgressWindowTest, CancelledSearchListsWhatItRead)
{
    TestDatabase db;
    db.addRows({"old1", "old2", "old3", "old4", "old5", "old6", "old7", "old8", "old9", "old10", "old11",
                "old12"},
               true);
    WiredStore wired(db.path());
    TempDir dir;
    const int files = 1000;
    for (int i = 0; i < files; ++i)
        writeFile(dir / ("a" + std::to_string(i)), "x");

    SteppingClock time{{}, 100ms};
    ProgressWindow window(QStringLiteral("正在搜索文件…"), platform::CodePage::byName("UTF-8"), nullptr,
                          time.clock());
    // The click arrives through the event loop, as a user's does, once the
    // window has been shown.
    QTimer::singleShot(0, &window, [&window] { window.CancelButton->click(); });
    const ops::SearchResult r =
        ops::searchFiles(wired.scratch, dir.path(), std::string("a"), platform::CodePage::byName("UTF-8"), &window);
    ASSERT_EQ(r.outcome, ops::SearchResult::Outcome::Listed);
    EXPECT_GT(r.listed, 0);
    EXPECT_LT(r.listed, files);

    std::set<std::string> enabled;
    int disabled = 0;
    for (const auto &[name, on] : db.rows()) {
        if (on)
            enabled.insert(name);
        else
            ++disabled;
    }
    EXPECT_EQ(int(enabled.size()), r.listed);
    EXPECT_EQ(disabled, std::max(12, r.listed) - r.listed);
    for (const std::string &name : enabled)
        EXPECT_EQ(name[0], 'a') << name;
}

} // namespace
