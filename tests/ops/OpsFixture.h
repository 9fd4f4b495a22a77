#pragma once

#include "ops/Modify.h"
#include "ops/Search.h"
#include "platform/CodePage.h"
#include "platform/FaultHook.h"
#include "platform/Path.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

#include "DataErrorOf.h"
#include "HookScope.h"
#include "WaysHook.h"
#include "TempDir.h"
#include "WorkingDirectory.h"
#include "RecordingNotices.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace opstest {

using Rows = TestDatabase::Rows;

inline std::string gbk(const char *utf8)
{
    return platform::CodePage::byName("GBK").encode(QString::fromUtf8(utf8)).value();
}

// The store wired as the window wires it, over a fresh database, its
// failure notices recorded.
class StoreFixture : public ::testing::Test {
protected:
    RecordingNotices messages;
    TestDatabase db;
    WiredStore wired{db.path()};
    store::Connection &connection = wired.connection;
    store::Dataset &scratch = wired.scratch;
    store::Dataset &list = wired.list;

    // RefreshFileList.
    bool refresh() { return wired.refresh(); }

    // A search followed by the refresh, as the search button does it.
    ops::SearchResult searchAndRefresh(const std::string &directory, const std::string &target,
                                       const platform::CodePage &cp)
    {
        ops::SearchResult r = ops::searchFiles(scratch, directory, target, cp);
        refresh();
        return r;
    }

    // The key of the list's row `row`: where a stopped run points.
    std::optional<qint64> keyAt(int row) const
    {
        return list.valueAt(row, list.columnIndex(store::filetable::keyColumn)).toLongLong();
    }

    // Whether the run stopped at a failed copy with `code` and, when `row` is
    // given, at the row that lists that name.
    ::testing::AssertionResult stoppedWith(const ops::ModifyResult &r, std::uint32_t code,
                                           const std::optional<std::string> &row = std::nullopt) const
    {
        if (r.outcome != ops::ModifyResult::Outcome::CopyFailed)
            return ::testing::AssertionFailure()
                   << "the run did not stop at a failed copy (outcome " << int(r.outcome) << ")";
        if (r.code != code)
            return ::testing::AssertionFailure() << "stopped with " << r.code << ", not " << code;
        if (row && failedName(r) != *row)
            return ::testing::AssertionFailure() << "stopped at \"" << failedName(r) << "\", not \"" << *row << "\"";
        return ::testing::AssertionSuccess();
    }

    // The listed name of the row where a run stopped; empty when it names none.
    std::string failedName(const ops::ModifyResult &r) const
    {
        if (!r.failedRow)
            return {};
        const int row = store::filetable::rowOf(list, *r.failedRow);
        return row < 0 ? std::string()
                       : list.valueAt(row, list.columnIndex(store::filetable::nameColumn)).toByteArray().toStdString();
    }

    // The list's names in its order, read without moving its cursor.
    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> out;
        const int column = list.columnIndex(store::filetable::nameColumn);
        for (int row = 0; row < list.recordCount(); ++row)
            out.push_back(list.valueAt(row, column).toByteArray().toStdString());
        return out;
    }
};

// A directory of files to search and rename, and the directory the last
// search handed on, as the window keeps it for the modify run.
class ListedDirectoryFixture : public StoreFixture {
protected:
    TempDir dir;
    const platform::CodePage utf8 = platform::CodePage::byName("UTF-8");
    const platform::CodePage gbkPage = platform::CodePage::byName("GBK");
    std::string directory;
    ops::ListOrigin origin;

    // The list as the window has it after a search for `target`.
    void search(const std::string &target, const platform::CodePage &cp)
    {
        const ops::SearchResult r = searchAndRefresh(dir.path(), target, cp);
        ASSERT_EQ(r.outcome, ops::SearchResult::Outcome::Listed);
        directory = r.directory;
        origin = r.origin();
    }
};

// The entries of `directory` in the order the file system gives them, read
// independently of the code under test.
inline std::vector<std::string> entriesInOrder(const std::string &directory)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(directory.c_str())) {
        while (const dirent *e = readdir(d))
            out.emplace_back(e->d_name);
        closedir(d);
    }
    return out;
}

// How many of the process's descriptors are open on `path`.
inline int descriptorsOn(const std::string &path)
{
    int n = 0;
    std::error_code ec;
    const std::string canonical = std::filesystem::canonical(path, ec).string();
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (std::filesystem::read_symlink(fd.path(), ec2).string() == canonical)
            ++n;
    }
    return n;
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline ino_t inode(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

inline nlink_t linkCount(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

// A step that waits on a FIFO would hang the test run for good; the alarm
// kills the run instead, which fails it.
class Watchdog {
public:
    Watchdog() { alarm(60); }
    ~Watchdog() { alarm(0); }
};

} // namespace opstest
