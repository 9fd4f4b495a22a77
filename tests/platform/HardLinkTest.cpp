/*
 * Checks linkFile, which gives an existing regular file a second name and never replaces what
 * stands at the new name. Its LinkResult reports Linked, Failed or CopyInstead, together with the
 * error and two stamps that deleteOldName later checks the two names against. The tests cover the
 * path form and the open-directory form, every taken name from takenNames, and old entries that
 * are not regular files. They also cover link errors injected through a FaultHook, a real link
 * across file systems, and a new name shaped like a copy's temporary name. In every failure the
 * directory is left as it was.
 */
#include "platform/CopyFile.h"
#include "platform/Directory.h"
#include "platform/HardLink.h"
#include "platform/LastName.h"

#include "FileSystemHooks.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace platform;
using filesystemhooks::linkFile;
using filesystemhooks::lstatOf;
using filesystemhooks::errnoCode;
using filesystemhooks::TakenName;
using filesystemhooks::takenNames;

namespace {

TEST(LinkFileTest, NewNameIsTheOldFileUntouched)
{
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "by name in an open directory" : "by path");
        TempDir dir;
        writeFile(dir / "old", "content");
        ASSERT_EQ(chmod((dir / "old").c_str(), 0640), 0);
        const struct timespec times[2] = {{1100000000, 1}, {1200000000, 123456789}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old").c_str(), times, 0), 0);
        // User extended attributes are not kept by every file system, so they are checked only
        // where setting one worked.
        const bool attributes = setxattr((dir / "old").c_str(), "user.note", "kept", 4, 0) == 0;
        const struct stat before = lstatOf(dir / "old");
        std::error_code ec;
        const Directory opened = Directory::open(dir.path(), ec);
        ASSERT_FALSE(ec);

        const LinkResult result =
            relative ? linkFile(opened, "old", opened, "new") : linkFile(dir / "old", dir / "new");

        // ASSERT, so a failed link stops before the new name is looked at.
        ASSERT_EQ(result.outcome, LinkOutcome::Linked) << result.error.message();
        EXPECT_FALSE(result.error);
        const struct stat after = lstatOf(dir / "new");
        // Same inode and device: the new name is the old file, not a copy of it, so mode, times
        // and attributes come along untouched.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_dev, before.st_dev);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, 1200000000);
        EXPECT_EQ(after.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(readFile(dir / "new"), "content");
        if (attributes) {
            char value[8] = {};
            EXPECT_EQ(getxattr((dir / "new").c_str(), "user.note", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
        // The stamp to check the old name against before it goes: the file
        // as it is after the link.
        EXPECT_EQ(stampOf(dir / "old"), result.stamp);
        EXPECT_EQ(stampOf(dir / "new"), result.stamp);
        EXPECT_EQ(stampOf(dir / "new"), result.madeStamp);
        // With both stamps matching, the old name goes and only the new one is left.
        EXPECT_FALSE(deleteOldName(opened, "old", result.stamp, "new", result.madeStamp, false));
        EXPECT_EQ(dir.names(), (std::set<std::string>{"new"}));
    }
}

TEST(LinkFileTest, NeverReplacesATakenName)
{
    const std::vector<TakenName> cases = takenNames();
    for (const TakenName &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeFile(dir / "old", "content");
        c.make(dir);
        const std::set<std::string> names = dir.names();
        // The entry at the taken name is looked at first, so that its inode can be shown
        // unreplaced afterwards.
        const struct stat before = lstatOf(dir / c.to);

        // For "the old file itself" the new name is "old", so the link is asked to give a file the
        // name it already has.
        const LinkResult result = linkFile(dir / "old", dir / c.to);

        EXPECT_EQ(result.outcome, LinkOutcome::Failed);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(windowsErrorCode(result.error), c.code);
        EXPECT_EQ(dir.names(), names);
        EXPECT_EQ(lstatOf(dir / c.to).st_ino, before.st_ino);
        EXPECT_EQ(readFile(dir / "old"), "content");
    }
}

TEST(LinkFileTest, OldFilesThatAreNoRegularFile)
{
    struct Case {
        const char *label;
        void (*make)(const TempDir &);
        LinkOutcome outcome;
        std::error_code error;
    } cases[] = {
        {"missing", [](const TempDir &) {}, LinkOutcome::Failed, errnoCode(ENOENT)},
        {"directory", [](const TempDir &d) { ASSERT_EQ(mkdir((d / "old").c_str(), 0755), 0); }, LinkOutcome::Failed,
         FileError::NotRegularFile},
        {"FIFO", [](const TempDir &d) { ASSERT_EQ(mkfifo((d / "old").c_str(), 0644), 0); }, LinkOutcome::Failed,
         FileError::NotRegularFile},
        {"dangling symbolic link", [](const TempDir &d) { ASSERT_EQ(symlink("nowhere", (d / "old").c_str()), 0); },
         LinkOutcome::Failed, errnoCode(ENOENT)},
        {"symbolic link to a directory",
         [](const TempDir &d) {
             ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
             ASSERT_EQ(symlink("sub", (d / "old").c_str()), 0);
         },
         LinkOutcome::Failed, FileError::NotRegularFile},
        // The copy copies the file it leads to, which a link would not.
        {"symbolic link to a file",
         [](const TempDir &d) {
             writeFile(d / "file", "content");
             ASSERT_EQ(symlink("file", (d / "old").c_str()), 0);
         },
         LinkOutcome::CopyInstead,
         {}},
        // The delete would refuse it: a copy leaves two files, not two names of one.
        {"read-only file",
         [](const TempDir &d) {
             writeFile(d / "old", "content");
             ASSERT_EQ(chmod((d / "old").c_str(), 0444), 0);
         },
         LinkOutcome::CopyInstead, FileError::ReadOnlyFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        c.make(dir);
        const std::set<std::string> names = dir.names();

        const LinkResult result = linkFile(dir / "old", dir / "new");

        // CopyInstead is only an answer: here too the names are unchanged, since linkFile makes no
        // copy itself.
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(dir.names(), names);
    }
}

// What the link's own failure means: make a copy instead, or fail as the
// copy would. The fault seam stands in for the file systems that answer so.
TEST(LinkFileTest, LinkErrorsSortedIntoCopyInsteadAndFailure)
{
    struct LinkFails : FaultHook {
        // Refuses every link with the chosen error before it acts, and records the two paths it
        // was asked for.
        std::error_code beforeLink(const std::string &from, const std::string &to) override
        {
            asked = from + " " + to;
            return error;
        }
        std::error_code error;
        std::string asked;
    };
    struct Case {
        int error;
        LinkOutcome outcome;
        std::uint32_t code;
    } cases[] = {
        {EXDEV, LinkOutcome::CopyInstead, 17},  {EPERM, LinkOutcome::CopyInstead, 5},
        {EMLINK, LinkOutcome::CopyInstead, 31}, {EOPNOTSUPP, LinkOutcome::CopyInstead, 31},
        {ENOSYS, LinkOutcome::CopyInstead, 31}, {EINVAL, LinkOutcome::CopyInstead, 123},
        {EACCES, LinkOutcome::Failed, 5},       {ENOSPC, LinkOutcome::Failed, 112},
        {EROFS, LinkOutcome::Failed, 5},        {EEXIST, LinkOutcome::Failed, 80},
    };
    // Each errno comes back unchanged in result.error; only the outcome and the user code differ.
    // For example, EXDEV gives CopyInstead and 17, while EEXIST gives Failed and 80, as in
    // takenNames.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        TempDir dir;
        writeFile(dir / "old", "content");
        LinkFails hook;
        hook.error = errnoCode(c.error);
        HookScope guard(&hook);

        const LinkResult result = linkFile(dir / "old", dir / "new");

        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.error, errnoCode(c.error));
        EXPECT_EQ(windowsErrorCode(result.error), c.code);
        // The seam sees both full paths, old first.
        EXPECT_EQ(hook.asked, dir / "old" + " " + dir / "new");
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old"}));
    }
}

TEST(LinkFileTest, AcrossFileSystemsSaysCopyInstead)
{
    TempDir dir;
    // A second temporary directory under /dev/shm, which may lie on another file system.
    std::string other = "/dev/shm/namelot-link-XXXXXX";
    struct stat here, there;
    if (!mkdtemp(other.data()))
        GTEST_SKIP() << "no /dev/shm to link across";
    // apart is worked out before the link and the cleanup, but the test is skipped only after
    // them, so the directory under /dev/shm is removed either way.
    const bool apart =
        stat(dir.path().c_str(), &here) == 0 && stat(other.c_str(), &there) == 0 && here.st_dev != there.st_dev;
    writeFile(dir / "old", "content");

    const LinkResult result = linkFile(dir / "old", other + "/new");
    // Whether the link made anything is read before the cleanup removes it.
    const bool made = access((other + "/new").c_str(), F_OK) == 0;
    unlink((other + "/new").c_str());
    rmdir(other.c_str());

    if (!apart)
        GTEST_SKIP() << "/dev/shm is on the same file system";
    EXPECT_EQ(result.outcome, LinkOutcome::CopyInstead);
    EXPECT_EQ(result.error, errnoCode(EXDEV));
    EXPECT_FALSE(made);
}

TEST(LinkFileTest, NameShapedLikeACopysTemporaryNameIsRefused)
{
    TempDir dir;
    writeFile(dir / "old", "content");

    // copyTemporaryName("new") gives a name shaped like a copy's temporary name for "new"; a link
    // there is refused with code 123 and nothing is made.
    const LinkResult result = linkFile(dir / "old", dir / copyTemporaryName("new"));

    EXPECT_EQ(result.outcome, LinkOutcome::Failed);
    EXPECT_EQ(windowsErrorCode(result.error), 123u);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old"}));
}

} // namespace
