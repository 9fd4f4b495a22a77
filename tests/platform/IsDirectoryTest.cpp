/*
 * Checks platform::isDirectory against one entry of each kind: it follows symbolic links, so a
 * link to a directory counts, while a regular file, a dangling link and a name with no entry give
 * false.
 */
#include "platform/Path.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One entry of every kind the directory dialog meets, in a fresh directory.
TEST(IsDirectoryTest, FollowsLinksAndIsFalseForAnythingElse)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    writeFile(dir / "file.txt", "x");
    ASSERT_EQ(symlink("sub", (dir / "link-to-sub").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);

    struct Case {
        std::string name;
        bool directory;
    };
    // "missing" is never created, unlike "dangling", which exists as a link.
    const Case cases[] = {
        {"sub", true}, {"file.txt", false}, {"link-to-sub", true}, {"missing", false}, {"dangling", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::isDirectory(dir / c.name), c.directory);
    }
}

} // namespace
