#include "platform/Path.h"

#include "TempDir.h"
#include "WorkingDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

std::string realPath(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    EXPECT_TRUE(real) << path;
    const std::string out = real ? real : "";
    free(real);
    return out;
}

// A name joined to its directory, then split again: the parts come back as
// they went in, bytes as they are, nothing normalised.
TEST(PathTest, JoinParentAndBaseName)
{
    struct Case {
        std::string directory, name;
        std::string joined, parent, base;
    } cases[] = {
        {"/d", "n", "/d/n", "/d", "n"},
        {"/d/", "n", "/d/n", "/d", "n"},
        {"d", "n", "d/n", "d", "n"},
        {"", "n", "n", ".", "n"},
        {"/", "n", "/n", "/", "n"},
        {"/d", "sub/n", "/d/sub/n", "/d/sub", "n"},
        {"/d", "./n", "/d/./n", "/d/.", "n"},
        {"/d//", "n", "/d//n", "/d/", "n"},
        {"/d", "sub/", "/d/sub/", "/d/sub", ""},
        {"/d", "", "/d/", "/d", ""},
        {"", "", "", ".", ""},
        {"/d", "\xB1\xA8\xB8\xE6", "/d/\xB1\xA8\xB8\xE6", "/d", "\xB1\xA8\xB8\xE6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("[" + c.directory + "] [" + c.name + "]");
        const std::string joined = joinPath(c.directory, c.name);
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(parentDirectory(joined), c.parent);
        EXPECT_EQ(baseName(joined), c.base);
    }
}

TEST(PathTest, WorkingDirectorySetAndRead)
{
    TempDir dir;
    // Longer than a first guess at the buffer size.
    std::string deep = dir.path();
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(100, char('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    const std::string expected = realPath(deep);

    WorkingDirectory restore;
    ASSERT_FALSE(setCurrentDirectory(deep));
    EXPECT_EQ(currentDirectory(), expected);

    EXPECT_EQ(setCurrentDirectory(dir / "missing"), std::error_code(ENOENT, std::generic_category()));
    EXPECT_EQ(currentDirectory(), expected);
}

// A relative path is anchored at the working directory of the moment; once
// that directory is removed, a relative path has nowhere to stand and comes
// out empty, while an absolute one is kept as it is.
TEST(PathTest, AbsolutePathAgainstAChangedAndARemovedWorkingDirectory)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "two").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "gone").c_str(), 0755), 0);
    const std::string one = realPath(dir / "one"), two = realPath(dir / "two");
    struct Case {
        const char *where;
        std::string path, expected;
    } cases[] = {
        {"one", "a", one + "/a"},
        {"one", ".", one + "/."},
        {"one", "sub/a", one + "/sub/a"},
        {"one", "/abs/a", "/abs/a"},
        {"one", "", ""},
        {"two", "a", two + "/a"},
        {"two", "../one/a", two + "/../one/a"},
        {"gone", "a", ""},
        {"gone", ".", ""},
        {"gone", "/abs/a", "/abs/a"},
        {"gone", "", ""},
    };
    WorkingDirectory restore;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.where) + ": [" + c.path + "]");
        ASSERT_FALSE(setCurrentDirectory(dir / c.where));
        if (std::string(c.where) == "gone") {
            ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
            ASSERT_EQ(currentDirectory(), "");
        }
        EXPECT_EQ(absolutePath(c.path), c.expected);
        if (std::string(c.where) == "gone") {
            ASSERT_EQ(mkdir((dir / "gone").c_str(), 0755), 0);
        }
    }
}

} // namespace
