#include "app/ProgressTexts.h"
#include "app/ProgressWindow.h"

#include "app/Application.h"
#include "app/WindowThread.h"
#include "ops/Search.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

#include "TempDir.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>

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

// The work tells `state`, and the window takes it as its timer would.
bool step(ProgressWindow &window, const State &state)
{
    const bool goOn = window.progress().update(state);
    window.poll();
    return goOn;
}

TEST(ProgressWindowTest, ShortWorkShowsNoWindow)
{
    SteppingClock time{{}, 10ms};
    ProgressWindow window(QStringLiteral("正在搜索文件…"), platform::CodePage::byName("UTF-8"), nullptr, time.clock());
    for (std::size_t i = 0; i < 40; ++i) // 400 ms in all
        EXPECT_TRUE(step(window, State{i, 40, 0, 0, "a"}));
    EXPECT_FALSE(window.isVisible());
}

TEST(ProgressWindowTest, LongWorkShowsCountsBytesNameAndTimeLeft)
{
    SteppingClock time{{}, 100ms};
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("GBK"), nullptr, time.clock());
    const std::string name = "\xB1\xA8\xB8\xE6.doc"; // 报告.doc in GBK
    std::size_t done = 0;
    for (; done < 20 && !window.isVisible(); ++done)
        step(window, State{done, 100, 0, 0, name});
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), TApplication::title());
    EXPECT_EQ(window.CountLabel->text(), QStringLiteral("%1 / 100 个文件").arg(done - 1));
    EXPECT_EQ(window.NameLabel->text(), QStringLiteral("报告.doc"));
    // Within one large file, its bytes move the bar and show beside its name.
    int before = window.Bar->value();
    step(window, State{done, 100, 3 << 20, 8 << 20, name});
    EXPECT_GT(window.Bar->value(), before);
    EXPECT_EQ(window.NameLabel->text(), QStringLiteral("报告.doc（3.0 MB / 8.0 MB）"));
    before = window.Bar->value();
    for (std::size_t i = 0; i < 30; ++i, ++done)
        step(window, State{done, 100, 0, 0, name});
    EXPECT_GT(window.Bar->value(), before);
    EXPECT_TRUE(window.TimeLabel->text().startsWith(QStringLiteral("剩余时间：约 ")))
        << window.TimeLabel->text().toStdString();
}

// Over its window while that shows; on the screen's middle while it does
// not yet (the start's recovery), and with no count before the work has
// told one.
TEST(ProgressWindowTest, ShowsOverItsWindowOrInTheScreensMiddle)
{
    QWidget owner;
    owner.setGeometry(40, 50, 300, 200);
    for (const bool ownerShown : {false, true}) {
        SCOPED_TRACE(ownerShown ? "window shown" : "window not shown yet");
        owner.setVisible(ownerShown);
        SteppingClock time{{}, 100ms};
        ProgressWindow window(QStringLiteral("正在结束上次未完成的修改…"), platform::CodePage::byName("UTF-8"), &owner,
                              time.clock());
        for (int i = 0; i < 10 && !window.isVisible(); ++i)
            window.poll();
        ASSERT_TRUE(window.isVisible());
        EXPECT_TRUE(window.CountLabel->text().isEmpty()) << window.CountLabel->text().toStdString();
        const QPoint middle = ownerShown ? owner.geometry().center() : owner.screen()->availableGeometry().center();
        EXPECT_LE((window.geometry().center() - middle).manhattanLength(), 4);
        step(window, State{3, 10, 0, 0, "a"});
        EXPECT_EQ(window.CountLabel->text(), QStringLiteral("3 / 10 个文件"));
    }
}

TEST(ProgressWindowTest, CancelStopsTheWorkUnlessItMayNoLongerStop)
{
    SteppingClock time{{}, 600ms};
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("UTF-8"), nullptr, time.clock());
    EXPECT_TRUE(step(window, State{}));
    ASSERT_TRUE(window.isVisible());
    window.progress().setStoppable(false);
    EXPECT_FALSE(window.CancelButton->isEnabled());
    window.progress().setStoppable(true);
    window.CancelButton->click();
    EXPECT_FALSE(step(window, State{}));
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
        EXPECT_EQ(progresstexts::sizeText(bytes), text) << bytes;
}

// After "取消" a modify run is taken back: the window says so, and that
// cannot be stopped.
TEST(ProgressWindowTest, TakingBackSaysSoAndCannotBeStopped)
{
    SteppingClock time{{}, 600ms};
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("UTF-8"), nullptr, time.clock());
    EXPECT_TRUE(step(window, State{}));
    window.CancelButton->click();
    window.progress().takingBack();
    EXPECT_EQ(window.CaptionLabel->text(), QStringLiteral("正在撤销…"));
    EXPECT_EQ(window.accessibleName(), QStringLiteral("正在撤销…"));
    EXPECT_FALSE(window.CancelButton->isEnabled());
    step(window, State{1, 2, 0, 0, "a"});
    EXPECT_EQ(window.CaptionLabel->text(), QStringLiteral("正在撤销…"));
}

// The deletes of a ticked run are a phase of their own: their caption,
// their own count from the first file, a time left from their own pace (not
// from the slower making before them), and a word beside the greyed 取消.
TEST(ProgressWindowTest, TheDeletesAreAPhaseOfTheirOwn)
{
    SteppingClock time{{}, 1000ms};
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("UTF-8"), nullptr, time.clock());
    for (std::size_t i = 0; i < 100; ++i)
        step(window, State{i, 100, 0, 0, "a"});
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(window.NoteLabel->text().isEmpty());

    window.progress().setStoppable(false); // the making's end
    window.progress().deleting();
    EXPECT_EQ(window.CaptionLabel->text(), QStringLiteral("正在删除原文件…"));
    EXPECT_FALSE(window.CancelButton->isEnabled());
    EXPECT_EQ(window.NoteLabel->text(), QStringLiteral("删除原文件时不能取消"));
    time.step = 50ms;
    for (std::size_t i = 0; i <= 30; ++i)
        step(window, State{i, 100, 0, 0, "a"});
    EXPECT_EQ(window.CountLabel->text(), QStringLiteral("30 / 100 个文件"));
    EXPECT_EQ(window.Bar->value(), 300);
    const QString left = window.TimeLabel->text();
    ASSERT_TRUE(left.startsWith(QStringLiteral("剩余时间：约 ")) && left.endsWith(QStringLiteral(" 秒")))
        << left.toStdString();
    EXPECT_LE(left.mid(7, left.size() - 9).toInt(), 10) << left.toStdString();
}

// A search stopped with "取消" lists the matching entries it read before,
// as any search lists them (the table's rows reused first), and disables the
// rest of the table.
TEST(ProgressWindowTest, CancelledSearchListsWhatItRead)
{
    TestDatabase db;
    db.addRows({"old1", "old2", "old3", "old4", "old5", "old6", "old7", "old8", "old9", "old10", "old11", "old12"},
               true);
    WiredStore wired(db.path());
    TempDir dir;
    const int files = 1000;
    for (int i = 0; i < files; ++i)
        writeFile(dir / ("a" + std::to_string(i)), "x");

    ProgressWindow window(QStringLiteral("正在搜索文件…"), platform::CodePage::byName("UTF-8"), nullptr);
    // The user clicks "取消" once the search has read a hundred entries; the
    // search runs on a thread of its own, and waits for the click.
    struct ClickAtAHundred : ops::Progress {
        ProgressWindow &window;
        explicit ClickAtAHundred(ProgressWindow &window) : window(window) {}
        bool update(const State &state) override
        {
            if (state.filesDone >= 100 && !window.stopRequested())
                onWindowThread([this] { window.CancelButton->click(); });
            return window.progress().update(state);
        }
    } user(window);
    const ops::SearchResult r = window.run([&] {
        return ops::searchFiles(wired.scratch, dir.path(), std::string("a"), platform::CodePage::byName("UTF-8"),
                                &user);
    });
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

// The work runs on a thread of its own: while it waits, the window's thread
// answers a screen reader that reads the progress window's parts, which it
// could not do were the work on that thread. What the work returns, or
// throws, comes back to the caller.
TEST(ProgressWindowTest, WorkRunsOnItsOwnThreadWhileTheWindowAnswers)
{
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("UTF-8"), nullptr);
    std::promise<QStringList> walked;
    QTimer::singleShot(0, &window, [&] {
        QStringList names;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&window);
        for (int i = 0; iface && i < iface->childCount(); ++i)
            names.append(iface->child(i)->text(QAccessible::Name));
        walked.set_value(names);
    });
    const auto [worker, names] = window.run([&] {
        std::future<QStringList> answer = walked.get_future();
        // A generous bound, not a measure of speed: without it a fault here
        // would hang the suite instead of failing.
        const bool answered = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        return std::pair(std::this_thread::get_id(), answered ? answer.get() : QStringList());
    });
    EXPECT_NE(worker, std::this_thread::get_id());
    for (const QString &part : {QStringLiteral("进度"), QStringLiteral("当前文件"), QStringLiteral("进度条"),
                                QStringLiteral("剩余时间"), QStringLiteral("取消")})
        EXPECT_TRUE(names.contains(part)) << part.toStdString();

    EXPECT_THROW(window.run([]() -> int { throw store::DataError(QStringLiteral("disk I/O error")); }),
                 store::DataError);
}

// While the main window asks the user a question, the work waits at its
// next word of progress, and goes on once the question is answered.
TEST(ProgressWindowTest, WorkWaitsWhileAQuestionIsOpen)
{
    ProgressWindow window(QStringLiteral("正在修改文件…"), platform::CodePage::byName("UTF-8"), nullptr);
    std::atomic<int> told = 0;
    std::promise<void> started;
    auto pause = std::make_unique<SharedProgress::Pause>(window.progress());
    int toldWhilePaused = -1;
    QTimer::singleShot(0, &window, [&] {
        started.get_future().wait();
        QTest::qWait(200);
        toldWhilePaused = told;
        pause.reset();
    });
    window.run([&] {
        started.set_value();
        for (std::size_t i = 0; i < 3; ++i) {
            window.progress().update(State{i, 3, 0, 0, "a"});
            ++told;
        }
    });
    EXPECT_EQ(toldWhilePaused, 0);
    EXPECT_EQ(told, 3);
}

} // namespace
