// The memory a modify run holds of its own beside the list, over a million
// listed names: the peak of its plan and of the made stamps its ways record
// for every row (as a run that deletes its old files holds them before its
// deletes) and
// of its journal's keeper (told the plan and every new name, as the window's
// run keeps it), against what the list itself holds. Every allocation of the process
// through operator new is counted, which is how both the list and the plan
// take their memory; a program of its own, so that the counting slows no
// timed case.
//
//   bench_plan_memory ROOT     prints "list <bytes> plan <bytes>"

#include "BenchCommon.h"

#include "ops/MadeStampRecord.h"
#include "ops/ModifyPlan.h"
#include "ops/RunJournalKeeper.h"
#include "platform/CodePage.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"
#include "store/Schema.h"
#include "store/Statement.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

std::atomic<long long> liveBytes{0}, peakBytes{0};

void *allocate(std::size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const long long live = liveBytes += (long long)malloc_usable_size(p);
    for (long long peak = peakBytes.load(); live > peak && !peakBytes.compare_exchange_weak(peak, live);) {
    }
    return p;
}

void release(void *p) noexcept
{
    if (p) {
        liveBytes -= (long long)malloc_usable_size(p);
        std::free(p);
    }
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void *p) noexcept
{
    release(p);
}
void operator delete[](void *p) noexcept
{
    release(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    release(p);
}

namespace {

using namespace bench;

constexpr int kNames = 1000000;

// A million names, as a search of a very large directory writes them.
std::string databaseOf(const Layout &at)
{
    const std::string path = at.root + "/listed1m.mdb";
    if (::access(path.c_str(), F_OK) == 0)
        return path;
    const std::string making = path + ".making";
    try {
        store::createEmptyDatabase(QString::fromStdString(making));
    } catch (...) {
        fail("cannot make " + making);
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(making.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("cannot open " + making);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    try {
        store::Statement insert(db, "INSERT INTO Kelvara(Namelot, FileEnable) VALUES(?, 1)");
        for (int i = 0; i < kNames; ++i) {
            insert.bindBlob(1, QByteArray::fromStdString(smallName(i)));
            insert.run();
            insert.reset();
        }
    } catch (const store::DataError &e) {
        fail(std::string("insert failed: ") + e.what());
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (::rename(making.c_str(), path.c_str()) != 0)
        fail("cannot make " + path);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_plan_memory ROOT\n");
        return 2;
    }
    const Layout at{argv[1]};
    const std::string path = databaseOf(at);
    store::Connection connection(QString::fromStdString(path));
    store::Dataset list(QStringLiteral("ADOQuery1"), &connection);
    try {
        connection.ensureOpen();
    } catch (...) {
        fail("cannot open " + path);
    }

    const long long beforeList = liveBytes;
    if (!ReopenQuery(&list, QStringLiteral("Select * From Kelvara Where FileEnable = True"),
                     QStringLiteral("数据库打开失败"))
        || list.recordCount() != kNames)
        fail("the list does not hold the names");
    const long long listBytes = liveBytes - beforeList;

    const platform::CodePage codePage = platform::CodePage::byName("UTF-8");
    const long long beforePlan = liveBytes;
    peakBytes = beforePlan;
    {
        const store::filetable::ListedRows rows = store::filetable::rowsOf(list);
        ops::ModifyPlan plan(rows, "/nowhere", kSmallTarget, kSmallReplacement, codePage);
        if (plan.size() != std::size_t(kNames) || plan.firstClash())
            fail("the plan is not one of a million distinct names");
        // The plan's files as the run hands them to the journal.
        struct Files : ops::RunObserver::PlannedFiles {
            explicit Files(const ops::ModifyPlan &plan) : plan(plan) {}
            std::size_t size() const override { return plan.size(); }
            ops::RunObserver::PlannedFile next() override
            {
                auto [old, fresh] = plan.names(at++);
                return {std::move(old), std::move(fresh), true, std::nullopt};
            }
            const ops::ModifyPlan &plan;
            std::size_t at = 0;
        } files(plan);
        ops::RunJournalKeeper journal(connection);
        try {
            journal.planned("/nowhere", true, files);
        } catch (const store::DataError &e) {
            fail(std::string("the journal refused the plan: ") + e.what());
        }
        ops::MadeStampRecord madeStamps(plan.size());
        platform::FileStamp stamp;
        stamp.identity = {2049, 0};
        stamp.size = kSmallFileSize;
        stamp.modifiedSeconds = stamp.changedSeconds = 1700000000;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            stamp.identity.inode = 1000 + i;
            stamp.modifiedNanoseconds = stamp.changedNanoseconds = long(i);
            madeStamps.record(i, {stamp, stamp});
            journal.made(i, ops::RunObserver::Method::Link, stamp);
        }
        // Unsynced: the figure is of memory, and nothing acts on the journal.
        journal.copiesMade(true);
    }
    std::printf("list %lld plan %lld\n", listBytes, peakBytes - beforePlan);
    return 0;
}
