// The modify run of many files makes its new names on worker threads ahead
// of its own: the outcome must be exactly that of one file after another.
// A failed file stops the run with its code and nothing made for a later
// file remains; the journal and the progress hear every file in the list's
// order; a stop by the user leaves no new name at all.
#include "OpsFixture.h"

#include "ops/ListOrigin.h"
#include "ops/Modify.h"
#include "ops/Progress.h"
#include "ops/RunObserver.h"
#include "platform/FaultHook.h"
#include "platform/FileStamp.h"
#include "store/DataError.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>

using namespace opstest;
using Outcome = ops::ModifyResult::Outcome;

namespace {

// Enough files for the run to make them on worker threads.
constexpr int kFiles = 300;

std::string numbered(char letter, int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "%c%03d", letter, i);
    return name;
}

// The number of the file a path of the run names ("…/a123" is 123).
int numberOf(const std::string &path)
{
    return std::stoi(path.substr(path.size() - 3));
}

// Waits, up to a few seconds, for `done()`: long enough for a worker to get
// to it on the busiest machine, short enough that a run with no worker ahead
// only gets slower, and then fails the check that follows.
template <typename Done> void waitAWhileFor(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// How the new names are made.
enum class Making { Links, CopiesTicked, Copies };

// Fails the making of file `failAt`, with `error`, only once a worker has
// begun a later file: what that made must then be taken back. Called from
// the run's workers, so it keeps nothing but atomics. The rename is refused:
// only links and copies are made ahead of the run's thread.
class FailAtFile : public WaysHook {
public:
    FailAtFile(Making making, int failAt, std::error_code error)
        : WaysHook(making == Making::CopiesTicked ? kCopyWay : kLinkWay), making_(making), failAt_(failAt),
          error_(error)
    {
    }

    std::error_code beforeLink(const std::string &from, const std::string &) override
    {
        if (const std::error_code refused = linkRefusal())
            return refused;
        return at(numberOf(from));
    }
    std::error_code beforeCopy(const std::string &from, const std::string &) override
    {
        return making_ == Making::Links ? std::error_code() : at(numberOf(from));
    }

    std::atomic<int> laterBegun{0};

private:
    std::error_code at(int file)
    {
        if (file > failAt_)
            ++laterBegun;
        if (file != failAt_)
            return {};
        if (failAt_ + 1 < kFiles)
            waitAWhileFor([this] { return laterBegun.load() >= 3; });
        return error_;
    }

    Making making_;
    int failAt_;
    std::error_code error_;
};

// What the journal hears, in order.
class OrderObserver : public ops::RunObserver {
public:
    std::vector<std::size_t> madeFiles;
    std::vector<std::string> calls;
    // The file at whose news the journal fails, as the data layer fails.
    std::optional<std::size_t> failAt;
    bool planned(const std::string &, bool, PlannedFiles &files) override
    {
        for (std::size_t i = 0; i < files.size(); ++i)
            files.next();
        calls.push_back("planned");
        return true;
    }
    void made(std::size_t i, Method, const platform::FileStamp &) override
    {
        if (i == failAt)
            throw store::DataError(QStringLiteral("journal refused"));
        madeFiles.push_back(i);
    }
    bool keptOnFileSystemOf(std::uint64_t) const override { return false; }
    void copiesMade(bool) override { calls.push_back("copiesMade"); }
    void stopped() override { calls.push_back("stopped"); }
    void oldFileHandled(std::size_t, bool) override {}
    void finished() override { calls.push_back("finished"); }
};

// The files done as the progress heard them, and, at file `stopAt`, once a
// worker has begun a later file, the user's request to stop.
class OrderProgress : public ops::Progress {
public:
    explicit OrderProgress(int stopAt = -1, const FailAtFile *watched = nullptr) : stopAt_(stopAt), watched_(watched) {}
    bool update(const State &state) override
    {
        if (state.bytesTotal != 0)
            return true;
        files.push_back(state.filesDone);
        if (int(state.filesDone) != stopAt_)
            return true;
        waitAWhileFor([this] { return watched_->laterBegun.load() >= 3; });
        return false;
    }
    std::vector<std::size_t> files;

private:
    int stopAt_;
    const FailAtFile *watched_;
};

class ModifyAheadTest : public ListedDirectoryFixture {
protected:
    void SetUp() override
    {
        std::vector<std::string> names;
        for (int i = 0; i < kFiles; ++i) {
            names.push_back(numbered('a', i));
            writeFile(dir / names.back(), "content of " + names.back());
        }
        db.addRows(names, true);
        refresh();
        directory = dir.path();
    }

    // The old files all there with their content, and the new names of
    // exactly the files before `made` and no others, each holding its old
    // file's content: nothing else in the directory.
    ::testing::AssertionResult onlyMadeBefore(int made) const
    {
        std::set<std::string> expected;
        for (int i = 0; i < kFiles; ++i) {
            expected.insert(numbered('a', i));
            if (i < made)
                expected.insert(numbered('b', i));
        }
        if (dir.names() != expected) {
            auto failure = ::testing::AssertionFailure() << "extra or missing:";
            for (const std::string &n : dir.names())
                if (!expected.count(n))
                    failure << " +" << n;
            for (const std::string &n : expected)
                if (!dir.names().count(n))
                    failure << " -" << n;
            return failure;
        }
        for (int i = 0; i < kFiles; ++i)
            for (const char letter : {'a', 'b'})
                if ((letter == 'a' || i < made)
                    && readFile(dir / numbered(letter, i)) != "content of " + numbered('a', i))
                    return ::testing::AssertionFailure() << numbered(letter, i) << " lost its content";
        return ::testing::AssertionSuccess();
    }
};

// A fault at the first, a middle and the last file, for links, for copies of
// the ticked run (no link to be had) and for copies: the run stops with that
// file's code at its row; the journal heard of the files before it, in
// order, then of the stop; the later files a worker made are gone again;
// nothing is deleted, no row changes.
TEST_F(ModifyAheadTest, FaultAtOneFileStopsThereAndLeavesNothingMadeAfterIt)
{
    struct Case {
        Making making;
        std::error_code error;
        std::uint32_t code;
    };
    const std::vector<Case> cases = {
        {Making::Links, {EIO, std::generic_category()}, 1117},
        {Making::CopiesTicked, {ENOSPC, std::generic_category()}, 112},
        {Making::Copies, {EACCES, std::generic_category()}, 5},
    };
    const auto rows = db.rows();
    for (const Case &c : cases)
        for (const int k : {0, kFiles / 2, kFiles - 1}) {
            SCOPED_TRACE("making " + std::to_string(int(c.making)) + ", fault at file " + std::to_string(k));
            FailAtFile hook(c.making, k, c.error);
            OrderObserver observer;
            ops::ModifyResult r;
            {
                HookScope scope(&hook);
                r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b",
                                     c.making != Making::Copies, utf8, &observer);
            }
            EXPECT_TRUE(stoppedWith(r, c.code, numbered('a', k)));
            EXPECT_EQ(r.failedRow, keyAt(k));
            if (k + 1 < kFiles) {
                EXPECT_GE(hook.laterBegun.load(), 3) << "no worker made a later file";
            }
            EXPECT_TRUE(onlyMadeBefore(k));
            EXPECT_EQ(db.rows(), rows);
            std::vector<std::size_t> inOrder(std::size_t(k), 0);
            for (std::size_t i = 0; i < inOrder.size(); ++i)
                inOrder[i] = i;
            EXPECT_EQ(observer.madeFiles, inOrder);
            EXPECT_EQ(observer.calls, (std::vector<std::string>{"planned", "stopped"}));

            // What stays of the stopped run is for the next one to find.
            for (int i = 0; i < k; ++i)
                ASSERT_EQ(std::remove((dir / numbered('b', i)).c_str()), 0);
        }
}

// The journal fails as it hears of a file: the run ends as a stop, with the
// error, the file stays made (it was, before the journal failed, as it
// would have been one file after another), and what the workers made after
// it is gone.
TEST_F(ModifyAheadTest, JournalFailingLeavesNothingMadeAfterItsFile)
{
    for (const bool deleteOld : {true, false}) {
        SCOPED_TRACE(deleteOld);
        const int k = kFiles / 3;
        // Fails nothing: it only holds file k back until later ones are begun.
        FailAtFile watch(deleteOld ? Making::Links : Making::Copies, k, {});
        OrderObserver observer;
        observer.failAt = std::size_t(k);
        {
            HookScope scope(&watch);
            const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a",
                                                         "b", deleteOld, utf8, &observer);
            EXPECT_EQ(r.outcome, ops::ModifyResult::Outcome::DataFailed);
            EXPECT_EQ(r.madeKept, std::size_t(k + 1));
        }
        EXPECT_GE(watch.laterBegun.load(), 3) << "no worker made a later file";
        EXPECT_TRUE(onlyMadeBefore(k + 1));
        for (int i = 0; i <= k; ++i)
            ASSERT_EQ(std::remove((dir / numbered('b', i)).c_str()), 0);
    }
}

// A run that finishes: the journal hears every file once, in order, and the
// progress counts them in order, as if one file had been made after
// another.
TEST_F(ModifyAheadTest, JournalAndProgressHearTheFilesInOrder)
{
    struct Case {
        bool deleteOld, renames;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, true}}) {
        const bool deleteOld = c.deleteOld;
        SCOPED_TRACE(std::string(deleteOld ? "ticked" : "unticked") + (c.renames ? "" : ", links"));
        WaysHook linkWay(kLinkWay);
        HookScope scope(c.renames ? nullptr : &linkWay);
        OrderObserver observer;
        OrderProgress progress;
        const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b",
                                                     deleteOld, utf8, &observer, &progress);
        ASSERT_EQ(r.outcome, Outcome::Finished);
        std::vector<std::size_t> inOrder(kFiles);
        for (std::size_t i = 0; i < inOrder.size(); ++i)
            inOrder[i] = i;
        EXPECT_EQ(observer.madeFiles, inOrder);
        // Renamed files have no delete phase.
        const std::vector<std::string> calls = deleteOld && c.renames
                                                   ? std::vector<std::string>{"planned", "finished"}
                                                   : std::vector<std::string>{"planned", "copiesMade", "finished"};
        EXPECT_EQ(observer.calls, calls);
        // The making's files, then the deletes' when there are any.
        std::vector<std::size_t> told(progress.files.begin(), progress.files.begin() + kFiles + 1);
        inOrder.push_back(kFiles);
        EXPECT_EQ(told, inOrder);
        for (int i = 0; i < kFiles; ++i) {
            EXPECT_EQ(readFile(dir / numbered('b', i)), "content of " + numbered('a', i));
            EXPECT_EQ(exists(dir / numbered('a', i)), !deleteOld);
        }
        // The files back as they were, listed again.
        for (int i = 0; i < kFiles; ++i) {
            if (deleteOld)
                ASSERT_EQ(std::rename((dir / numbered('b', i)).c_str(), (dir / numbered('a', i)).c_str()), 0);
            else
                ASSERT_EQ(std::remove((dir / numbered('b', i)).c_str()), 0);
        }
        db.exec("UPDATE Kelvara SET FileEnable = 1");
        refresh();
    }
}

// A large file being copied on a worker: the progress hears of its bytes
// from the run's own thread while it waits, as the file it is at; a stop
// asked for there cuts that copy short, and only the files before it stay.
TEST_F(ModifyAheadTest, BytesOfALargeFileOnAWorkerReachTheProgress)
{
    const int large = kFiles / 6;
    const std::string content(3 << 20, 'x');
    writeFile(dir / numbered('a', large), content);
    // Every block past the first megabyte takes a while, so that the run's
    // thread waits for the file longer than it lets the progress wait.
    struct SlowBlocks : platform::FaultHook {
        std::error_code afterWrite(std::uint64_t bytesSoFar) override
        {
            if (bytesSoFar >= (1u << 20))
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return {};
        }
    } slow;
    HookScope scope(&slow);
    struct BytesProgress : ops::Progress {
        bool stopAtBytes = false;
        std::size_t file = 0;
        std::vector<std::pair<std::size_t, State>> heard; // of bytes, at which file
        bool update(const State &state) override
        {
            if (state.bytesTotal == 0) {
                file = state.filesDone;
                return true;
            }
            heard.emplace_back(file, state);
            return !stopAtBytes;
        }
    };
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        BytesProgress progress;
        progress.stopAtBytes = stop;
        const ops::ModifyResult r = ops::modifyFiles(connection, store::filetable::rowsOf(list), directory, "a", "b",
                                                     false, utf8, nullptr, &progress);
        ASSERT_FALSE(progress.heard.empty());
        for (const auto &[file, state] : progress.heard) {
            EXPECT_EQ(file, std::size_t(large));
            EXPECT_EQ(state.bytesTotal, content.size());
            EXPECT_GE(state.bytesDone, 1u << 20);
        }
        if (!stop) {
            EXPECT_EQ(r.outcome, Outcome::Finished);
            EXPECT_EQ(readFile(dir / numbered('b', large)), content);
            for (int i = 0; i < kFiles; ++i)
                ASSERT_EQ(std::remove((dir / numbered('b', i)).c_str()), 0);
            db.exec("UPDATE Kelvara SET FileEnable = 1");
            refresh();
            continue;
        }
        EXPECT_EQ(r.outcome, Outcome::Cancelled);
        std::set<std::string> expected;
        for (int i = 0; i < kFiles; ++i)
            expected.insert(numbered('a', i));
        for (int i = 0; i < large; ++i)
            expected.insert(numbered('b', i));
        EXPECT_EQ(dir.names(), expected);
        EXPECT_EQ(readFile(dir / numbered('a', large)), content);
    }
}

// The user stops the run while workers are ahead of it: the run leaves the
// new names of the files the journal heard of, and only those (what the
// workers made beyond goes); the journaled run takes those back too. No old
// file is touched, no row changes.
TEST_F(ModifyAheadTest, StopByTheUserLeavesOnlyWhatTheJournalHeardOf)
{
    // The list in the files' order, as a search that met them so leaves it.
    origin = {directory, ops::fingerprintOf(store::filetable::rowsOf(list))};
    const auto rows = db.rows();
    const int k = kFiles / 2;
    for (const bool journaled : {false, true})
        for (const bool deleteOld : {true, false}) {
            SCOPED_TRACE(std::string(journaled ? "journaled, " : "") + (deleteOld ? "ticked" : "unticked"));
            // Fails nothing: it only counts the files begun after the stop's.
            FailAtFile watch(deleteOld ? Making::Links : Making::Copies, k, {});
            OrderProgress progress(k, &watch);
            OrderObserver observer;
            ops::ModifyResult r;
            {
                HookScope scope(&watch);
                const store::filetable::ListedRows listed = store::filetable::rowsOf(list);
                r = journaled ? ops::modifyListedFiles(connection, listed, origin, "a", "b", deleteOld, utf8, &progress)
                              : ops::modifyFiles(connection, listed, directory, "a", "b", deleteOld, utf8, &observer,
                                                 &progress);
            }
            EXPECT_EQ(r.outcome, Outcome::Cancelled);
            EXPECT_GE(watch.laterBegun.load(), 3) << "no worker was ahead of the stop";
            EXPECT_EQ(db.rows(), rows);
            if (journaled) {
                EXPECT_TRUE(onlyMadeBefore(0));
                continue;
            }
            EXPECT_TRUE(onlyMadeBefore(k));
            std::vector<std::size_t> inOrder(std::size_t(k), 0);
            for (std::size_t i = 0; i < inOrder.size(); ++i)
                inOrder[i] = i;
            EXPECT_EQ(observer.madeFiles, inOrder);
            for (int i = 0; i < k; ++i)
                ASSERT_EQ(std::remove((dir / numbered('b', i)).c_str()), 0);
        }
}

} // namespace
