#include "platform/FileIdentity.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

void PrintTo(const FileIdentity &id, std::ostream *os)
{
    *os << id.device << ':' << id.inode;
}

} // namespace platform

using namespace platform;

namespace {

// The identity of what lstat finds at `path`, read without the code under test.
FileIdentity entryAt(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// Every name of a file gives its identity; a symbolic link gives the file's
// when followed and its own when not; a name that leads nowhere gives none.
TEST(FileIdentityTest, HardLinksAndSymbolicLinksFollowedOrNot)
{
    TempDir dir;
    writeFile(dir / "file", "content");
    writeFile(dir / "other", "content");
    ASSERT_EQ(link((dir / "file").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink("file", (dir / "soft").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    const FileIdentity file = entryAt(dir / "file");
    const FileIdentity other = entryAt(dir / "other");
    const FileIdentity soft = entryAt(dir / "soft");
    const FileIdentity dangling = entryAt(dir / "dangling");
    ASSERT_NE(file, other);
    ASSERT_NE(file, soft);

    struct Case {
        std::string path;
        Links links;
        std::optional<FileIdentity> expected;
    } cases[] = {
        {dir / "file", Links::NoFollow, file},
        {dir / "file", Links::Follow, file},
        {dir.path() + "/./file", Links::NoFollow, file},
        {dir / "hard", Links::NoFollow, file},
        {dir / "hard", Links::Follow, file},
        {dir / "other", Links::Follow, other},
        {dir / "soft", Links::Follow, file},
        {dir / "soft", Links::NoFollow, soft},
        {dir / "dangling", Links::Follow, std::nullopt},
        {dir / "dangling", Links::NoFollow, dangling},
        {dir / "missing", Links::Follow, std::nullopt},
        {dir / "missing", Links::NoFollow, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + (c.links == Links::Follow ? " followed" : " not followed"));
        EXPECT_EQ(identityOf(c.path, c.links), c.expected);
    }

    struct stat st {};
    ASSERT_EQ(stat((dir / "soft").c_str(), &st), 0);
    EXPECT_EQ(identityOf(st), file);
}

// Equal identities hash alike, so a set holds each file once, whatever name
// it was reached by.
TEST(FileIdentityTest, SetHoldsEachFileOnce)
{
    TempDir dir;
    writeFile(dir / "file", "content");
    writeFile(dir / "other", "content");
    ASSERT_EQ(link((dir / "file").c_str(), (dir / "hard").c_str()), 0);
    std::unordered_set<FileIdentity> files;
    for (const char *name : {"file", "hard", "other", "file"})
        files.insert(*identityOf(dir / name, Links::NoFollow));
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(std::hash<FileIdentity>()(entryAt(dir / "file")), std::hash<FileIdentity>()(entryAt(dir / "hard")));
}

} // namespace
