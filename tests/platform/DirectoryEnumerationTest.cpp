/*
 * Tests DirectoryEnumeration, which opens a directory by path and yields one entry name per next()
 * call until next returns false. The fixture fills a fresh TempDir with a file, a hidden file, a
 * subdirectory holding its own file and a fifo. It adds names with a newline, with invalid UTF-8
 * bytes, and with 255 bytes. The listing must hold exactly these names plus "." and "..", with
 * nothing from below the subdirectory. error() holds the errno of a failed open, and close() ends
 * the listing.
 */
#include "platform/DirectoryEnumeration.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

using platform::DirectoryEnumeration;

namespace {

// A multiset, so a name reported twice shows up as an extra element.
std::multiset<std::string> enumerate(const std::string &directory)
{
    std::multiset<std::string> names;
    DirectoryEnumeration e(directory);
    std::string_view name;
    while (e.next(name))
        names.insert(std::string(name));
    return names;
}

// A directory holding one entry of every kind the enumeration must pass on.
class DirectoryEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir / "plain.txt", "x");
        writeFile(dir / ".hidden", "x");
        ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
        writeFile(dir / "sub/inner.txt", "x");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        for (const std::string &name : odd)
            writeFile(dir / name, "x");
    }

    TempDir dir;
    const std::vector<std::string> odd = {
        "new\nline",
        "bad\xFF\xFE"
        "utf8",
        std::string(255, 'n'),
    };
    std::multiset<std::string> expected()
    {
        std::multiset<std::string> names = {".", "..", "plain.txt", ".hidden", "sub", "fifo"};
        names.insert(odd.begin(), odd.end());
        return names;
    }
};

TEST_F(DirectoryEnumerationTest, ListsEveryEntryOfOneLevelAsRawBytes)
{
    EXPECT_EQ(enumerate(dir.path()), expected());
}

TEST_F(DirectoryEnumerationTest, TrailingSlashIsHarmless)
{
    EXPECT_EQ(enumerate(dir.path() + "/"), expected());
}

TEST_F(DirectoryEnumerationTest, NoEntryForWhatIsNotADirectoryAndTheReasonIsKept)
{
    // Missing paths, a file with or without a trailing slash, a fifo and the empty path give no
    // entries, and error() keeps the errno.
    const std::pair<std::string, int> cases[] = {
        {dir / "missing", ENOENT},     {dir / "missing/sub", ENOENT}, {dir / "plain.txt", ENOTDIR},
        {dir / "plain.txt/", ENOTDIR}, {dir / "fifo", ENOTDIR},       {std::string(), ENOENT},
    };
    for (const auto &[path, error] : cases) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(enumerate(path).empty());
        DirectoryEnumeration e(path);
        EXPECT_EQ(e.error(), std::error_code(error, std::generic_category()));
    }
    EXPECT_FALSE(DirectoryEnumeration(dir.path()).error());
}

// Root reads any directory, so the refusal is shown by a child that has
// given up root first.
TEST_F(DirectoryEnumerationTest, UnreadableDirectoryGivesAccessError)
{
    ASSERT_EQ(mkdir((dir / "closed").c_str(), 0700), 0);
    // Root ignores the mode, so for root the directory keeps mode 0700; the child that drops root
    // then has no right to read it.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((dir / "closed").c_str(), 0), 0);
    }
    // The test directory itself must be passable for the child.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 99 tells a failed drop of root apart from a wrong error, which exits with 1.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        DirectoryEnumeration e(dir / "closed");
        _exit(e.error() == std::errc::permission_denied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DirectoryEnumerationTest, CloseEndsTheEnumeration)
{
    DirectoryEnumeration e(dir.path());
    std::string_view name;
    ASSERT_TRUE(e.next(name));
    // After close, next gives no more names, and calling close a second time is allowed.
    e.close();
    EXPECT_FALSE(e.next(name));
    e.close();
    EXPECT_FALSE(e.next(name));
}

} // namespace
