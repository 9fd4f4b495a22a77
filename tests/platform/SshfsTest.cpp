#include "SshfsMount.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// What statfs reports as the type of any FUSE file system.
constexpr long fuseMagic = 0x65735546;

// A share of a directory of this machine, mounted through sshfs as a
// network folder is.
class SshfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!share.ready())
            GTEST_SKIP() << share.whyNot();
    }

    std::string mounted(const std::string &name) const { return share.mounted() + "/" + name; }
    std::string served(const std::string &name) const { return share.served() + "/" + name; }

    SshfsMount share;
};

TEST_F(SshfsTest, FileWrittenThroughTheMountIsOnTheServerByteForByte)
{
    const char raw[] = "first line\n\0\xff\xfe after a zero byte\r\n";
    const std::string bytes(raw, sizeof raw - 1);

    writeFile(mounted("file"), bytes);

    EXPECT_EQ(readFile(served("file")), bytes);
}

TEST_F(SshfsTest, HardLinkIsOneFileOnTheServerButTwoInodeNumbersThroughTheMount)
{
    writeFile(mounted("old"), "content");

    ASSERT_EQ(::link(mounted("old").c_str(), mounted("new").c_str()), 0) << std::strerror(errno);

    EXPECT_EQ(readFile(mounted("old")), "content");
    EXPECT_EQ(readFile(mounted("new")), "content");
    struct stat oldThrough {
    }, newThrough{}, oldServed{}, newServed{};
    ASSERT_EQ(::lstat(mounted("old").c_str(), &oldThrough), 0);
    ASSERT_EQ(::lstat(mounted("new").c_str(), &newThrough), 0);
    ASSERT_EQ(::lstat(served("old").c_str(), &oldServed), 0);
    ASSERT_EQ(::lstat(served("new").c_str(), &newServed), 0);
    // The mount numbers names, not files: an inode number through it does
    // not tell that two names are one file.
    EXPECT_NE(oldThrough.st_ino, newThrough.st_ino);
    EXPECT_EQ(oldServed.st_ino, newServed.st_ino);
    EXPECT_EQ(oldServed.st_nlink, 2u);
}

TEST_F(SshfsTest, MountIsAFuseFileSystemAndTheServedDirectoryIsNot)
{
    struct statfs through {
    }, server{};
    ASSERT_EQ(::statfs(share.mounted().c_str(), &through), 0) << std::strerror(errno);
    ASSERT_EQ(::statfs(share.served().c_str(), &server), 0) << std::strerror(errno);

    EXPECT_EQ(through.f_type, fuseMagic);
    EXPECT_NE(server.f_type, fuseMagic);
}

} // namespace
