// A directory of 100,000 entries: the search lists every one, the modify run
// renames every one.
#include "ops/Modify.h"
#include "ops/Search.h"
#include "platform/CodePage.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

#include "TempDir.h"
#include "RecordingNotices.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Formats one number into a file name with a printf-style format; for example "f%06d_old" with 42
// gives "f000042_old".
std::string numbered(const char *format, int i)
{
    // 32 bytes holds the six-digit names used here; snprintf truncates anything longer instead of
    // writing past the buffer.
    char name[32];
    std::snprintf(name, sizeof name, format, i);
    return name;
}

TEST(ManyEntriesTest, HundredThousandEntriesAreListedAndRenamed)
{
    constexpr int count = 100000;
    RecordingNotices messages;
    TestDatabase db;
    WiredStore wired(db.path());
    const platform::CodePage utf8 = platform::CodePage::byName("UTF-8");
    TempDir dir;
    // Each file holds its number, so that a copy of the wrong file shows.
    for (int i = 0; i < count; ++i) {
        // O_EXCL makes the open fail if the name already exists, so each of the count files is
        // freshly created; the assert reports the failing index.
        const int fd = ::open((dir / numbered("f%06d_old", i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << i;
        const std::string content = std::to_string(i);
        ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        ::close(fd);
    }
    // A file without the target text, which the search must not list and the run must leave
    // untouched.
    writeFile(dir / "unrelated", "x");

    // The target is upper case while the names hold "_old", so listing all count files requires
    // the search to match regardless of case.
    const ops::SearchResult searched = ops::searchFiles(wired.scratch, dir.path(), "_OLD", utf8);
    ASSERT_EQ(searched.outcome, ops::SearchResult::Outcome::Listed);
    EXPECT_EQ(searched.listed, count);
    ASSERT_TRUE(wired.refresh());
    ASSERT_EQ(wired.list.recordCount(), count);

    // Passing true asks the run to remove the old files, as the crash child's default delete mode
    // does.
    const ops::ModifyResult r = ops::modifyFiles(wired.connection, store::filetable::rowsOf(wired.list),
                                                 searched.directory, "_old", "_new", true, utf8);
    ASSERT_EQ(r.outcome, ops::ModifyResult::Outcome::Finished);

    std::set<std::string> expected = {"unrelated"};
    for (int i = 0; i < count; ++i)
        expected.insert(numbered("f%06d_new", i));
    EXPECT_EQ(dir.names(), expected);
    // Stepping by 997 reads the files 0, 997, …, 99,691, which is 101 contents, instead of reading
    // all 100,000.
    for (int i = 0; i < count; i += 997)
        EXPECT_EQ(readFile(dir / numbered("f%06d_new", i)), std::to_string(i));
    const auto rows = db.rows();
    EXPECT_EQ(rows.size(), std::size_t(count));
    // Every row the database holds must be disabled once the run has finished.
    for (const auto &[name, enabled] : rows)
        ASSERT_FALSE(enabled) << name;
    // Neither the search nor the run may have recorded any notice.
    EXPECT_TRUE(messages.log.isEmpty());
}

} // namespace
