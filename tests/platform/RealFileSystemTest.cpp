#include "platform/Directory.h"
#include "platform/CopyFile.h"
#include "platform/FileStamp.h"
#include "platform/HardLink.h"

#include "DiskFull.h"
#include "FileSystemHooks.h"
#include "MountedImage.h"
#include "SharedExtents.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using filesystemhooks::copyFile;
using filesystemhooks::linkFile;
using filesystemhooks::errnoCode;

namespace {

std::set<std::string> namesIn(const std::string &directory)
{
    std::set<std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        out.insert(entry.path().filename().string());
    return out;
}

std::string content(std::size_t size, char seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i * 7 + i / 511);
    return s;
}

// A memory card as a user plugs it in: exFAT through FUSE. There, names
// differ in letter case only in how they are shown, there are no hard links,
// no unnamed files and no rename that refuses to replace.
class ExFatCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!card.ready())
            GTEST_SKIP() << card.whyNot();
    }
    MountedImage card{MountedImage::Kind::ExFat};
};

TEST_F(ExFatCardTest, LinkSaysCopyInstead)
{
    writeFile(card / "img_1.jpg", "picture");

    const LinkResult result = linkFile(card / "img_1.jpg", card / "IMG__1.jpg");

    EXPECT_EQ(result.outcome, LinkOutcome::CopyInstead);
    EXPECT_EQ(result.error, errnoCode(EPERM));
    EXPECT_EQ(namesIn(card.path()), (std::set<std::string>{"img_1.jpg"}));
}

TEST_F(ExFatCardTest, CopyWithoutReplacingMakesTheNewFile)
{
    const std::string data = content(3 * (1 << 20) + 17, 'a');
    writeFile(card / "img_1.jpg", data);
    writeFile(card / "img_2.jpg", "second");
    FileStamp copied;
    CopyOptions options;
    options.copied = &copied;

    ASSERT_FALSE(copyFile(card / "img_1.jpg", card / "IMG__1.jpg", options));
    // The second copy in a row goes the way the first one found.
    ASSERT_FALSE(copyFile(card / "img_2.jpg", card / "IMG__2.jpg", CopyOptions{}));

    EXPECT_EQ(readFile(card / "IMG__1.jpg"), data);
    EXPECT_EQ(readFile(card / "IMG__2.jpg"), "second");
    EXPECT_EQ(namesIn(card.path()), (std::set<std::string>{"img_1.jpg", "img_2.jpg", "IMG__1.jpg", "IMG__2.jpg"}));
    EXPECT_EQ(stampOf(card / "img_1.jpg"), copied);
}

// IMG_1.JPG is img_1.jpg there: a copy to that name is a copy onto a taken
// name, however it is spelt, and leaves both files as they were.
TEST_F(ExFatCardTest, NameTakenInAnotherCaseIsNotReplaced)
{
    writeFile(card / "img1.jpg", "first picture");
    writeFile(card / "img_1.jpg", "second picture");
    std::error_code ec;
    const Directory dir = Directory::open(card.path(), ec);
    ASSERT_FALSE(ec);

    for (const char *spelling : {"IMG_1.JPG", "Img_1.jpg", "img_1.jpg"}) {
        SCOPED_TRACE(spelling);
        // The lookup of another spelling finds the file.
        EXPECT_TRUE(stampOf(card / spelling));
        EXPECT_EQ(readFile(card / spelling), "second picture");

        EXPECT_EQ(copyFile(card / "img1.jpg", card / spelling, CopyOptions{}), errnoCode(EEXIST));
        EXPECT_EQ(copyFile(dir, "img1.jpg", dir, spelling), errnoCode(EEXIST));
        const LinkResult link = linkFile(card / "img1.jpg", card / spelling);
        EXPECT_EQ(link.outcome, LinkOutcome::Failed);
        EXPECT_EQ(link.error, errnoCode(EEXIST));

        EXPECT_EQ(readFile(card / "img_1.jpg"), "second picture");
        EXPECT_EQ(readFile(card / "img1.jpg"), "first picture");
        EXPECT_EQ(namesIn(card.path()), (std::set<std::string>{"img1.jpg", "img_1.jpg"}));
    }
}

// The change of only the letter case: the new name is the old file in
// another spelling, which the copy finds taken and leaves alone.
TEST_F(ExFatCardTest, CaseOnlyCopyLeavesTheFile)
{
    writeFile(card / "abc", "content");

    EXPECT_EQ(copyFile(card / "abc", card / "ABC", CopyOptions{}), errnoCode(EEXIST));

    EXPECT_EQ(readFile(card / "abc"), "content");
    EXPECT_EQ(namesIn(card.path()), (std::set<std::string>{"abc"}));
}

// What an earlier stopped run made is replaced while it is as stamped; on
// this file system without an exchange of names.
TEST_F(ExFatCardTest, StampedEntryIsReplaced)
{
    writeFile(card / "old", "content");
    writeFile(card / "new", "earlier copy");
    const std::optional<FileStamp> earlier = stampOf(card / "new");
    ASSERT_TRUE(earlier);
    CopyOptions options;
    options.replace = Replace::Stamped;
    options.replaceOnly = *earlier;

    ASSERT_FALSE(copyFile(card / "old", card / "new", options));

    EXPECT_EQ(readFile(card / "new"), "content");
    EXPECT_EQ(namesIn(card.path()), (std::set<std::string>{"old", "new"}));
}

// Where the copy is written at the new name itself, a failed copy takes its
// file away again and leaves nothing behind.
TEST_F(ExFatCardTest, FailedCopyLeavesNothing)
{
    writeFile(card / "old", content(2 << 20, 'x'));
    DiskFull full;
    HookScope guard(&full);

    EXPECT_EQ(copyFile(card / "old", card / "new", CopyOptions{}), errnoCode(ENOSPC));

    EXPECT_EQ(namesIn(card.path()), (std::set<std::string>{"old"}));
}

// What the copies find missing on the card is the card's: a copy elsewhere
// afterwards still has no name until it is complete, so a copy killed while
// writing leaves nothing at its new name.
TEST_F(ExFatCardTest, WhatTheCardLacksIsNotAssumedElsewhere)
{
    TempDir dir;
    writeFile(dir / "old", content(2 << 20, 'k'));
    ASSERT_FALSE(copyFile(dir / "old", card / "new", CopyOptions{}));
    ASSERT_FALSE(copyFile(card / "new", card / "newer", CopyOptions{}));

    struct DieWhileWriting : FaultHook {
        std::error_code afterWrite(std::uint64_t) override
        {
            ::raise(SIGKILL);
            return {};
        }
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DieWhileWriting die;
        setFaultHook(&die);
        (void)copyFile(dir / "old", dir / "new", CopyOptions{});
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    EXPECT_EQ(dir.names(), (std::set<std::string>{"old"}));
    EXPECT_EQ(namesIn(card.path()), (std::set<std::string>{"new", "newer"}));
}

class BtrfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!volume.ready())
            GTEST_SKIP() << volume.whyNot();
    }
    MountedImage volume{MountedImage::Kind::Btrfs};
};

TEST_F(BtrfsTest, CopySharesTheOldFilesExtents)
{
    const std::string data = content(4 << 20, 'b');
    writeFile(volume / "old", data);
    ::sync();
    unsigned before = 0;
    ASSERT_FALSE(allExtentsShared(volume / "old", &before));
    ASSERT_GT(before, 0u);

    ASSERT_FALSE(copyFile(volume / "old", volume / "new", CopyOptions{}));

    unsigned extents = 0;
    EXPECT_TRUE(allExtentsShared(volume / "new", &extents)) << extents << " extents";
    EXPECT_EQ(readFile(volume / "new"), data);
}

TEST_F(BtrfsTest, LinkIsTheOldFileAndAnotherFileSystemNeedsACopy)
{
    writeFile(volume / "old", "content");
    TempDir elsewhere;

    const LinkResult linked = linkFile(volume / "old", volume / "new");
    ASSERT_EQ(linked.outcome, LinkOutcome::Linked);
    EXPECT_EQ(stampOf(volume / "new"), linked.stamp);
    EXPECT_EQ(stampOf(volume / "old"), linked.stamp);

    const LinkResult across = linkFile(volume / "old", elsewhere / "new");
    EXPECT_EQ(across.outcome, LinkOutcome::CopyInstead);
    EXPECT_EQ(across.error, errnoCode(EXDEV));
    EXPECT_TRUE(elsewhere.names().empty());
}

} // namespace
