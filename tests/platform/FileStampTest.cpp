/*
 * Checks the stamp that stampOf takes of a directory entry, by path or by name in an open
 * Directory, and the delete of an old name that compares against that stamp. kChanges holds every
 * way the entry can stop being the stamped file. Each test builds a fresh directory with
 * makeFiles, takes a stamp, applies one change, and expects either the stamp to differ or
 * deleteOldName to refuse with the directory left as it was. The last test shows that a Directory
 * resolves names against the directory it opened, even after that directory is moved, and how it
 * reports a failed open.
 */
#include "platform/Directory.h"
#include "platform/FileStamp.h"
#include "platform/LastName.h"

#include "FileSystemHooks.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using filesystemhooks::errnoCode;

namespace {

// Sets only the modification time of the entry itself: UTIME_OMIT leaves the access time alone,
// and AT_SYMLINK_NOFOLLOW keeps a link from passing the call on. The call also sets the change
// time to now.
void setModified(const std::string &path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Every way an entry can stop being the file that was stamped, each done to
// the file "file" of a fresh directory holding "file" ("content") and "other".
struct Change {
    const char *label;
    void (*apply)(const TempDir &);
};

// Each change keeps some parts of the stamp equal, so each shows that another part is compared.
// The same-size rewrite keeps size 7 and the modification time, leaving the change time to tell.
// The rename puts in a file of the same size and modification time but another identity.
const Change kChanges[] = {
    {"appended to", [](const TempDir &d) { std::ofstream(d / "file", std::ios::app) << "!"; }},
    {"rewritten, same size, modification time put back",
     [](const TempDir &d) {
         // The times are read before the rewrite so that they can be put back after it; putting
         // them back moves the change time once more, never back.
         struct stat st;
         ASSERT_EQ(lstat((d / "file").c_str(), &st), 0);
         writeFile(d / "file", "CONTENT");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, (d / "file").c_str(), times, 0), 0);
     }},
    {"modification time changed", [](const TempDir &d) { setModified(d / "file", 1000000000, 5); }},
    {"mode changed", [](const TempDir &d) { ASSERT_EQ(chmod((d / "file").c_str(), 0600), 0); }},
    {"another link made", [](const TempDir &d) { ASSERT_EQ(link((d / "file").c_str(), (d / "more").c_str()), 0); }},
    {"replaced by another file",
     [](const TempDir &d) { ASSERT_EQ(rename((d / "other").c_str(), (d / "file").c_str()), 0); }},
};

// The stamp is taken of a file whose times lie in the past, so that a change
// within the same clock tick still moves the change time.
void makeFiles(const TempDir &dir)
{
    // Both files hold the same 7 bytes and get the same modification time below, so after
    // "replaced by another file" only identity and change time differ.
    writeFile(dir / "file", "content");
    writeFile(dir / "other", "content");
    ASSERT_EQ(chmod((dir / "file").c_str(), 0644), 0);
    setModified(dir / "file", 1200000000, 123456789);
    setModified(dir / "other", 1200000000, 123456789);
    // The change time has a coarser clock on some file systems: wait it out.
    usleep(20000);
}

TEST(FileStampTest, StaysWhileTheFileDoesAndChangesWithIt)
{
    for (const Change &change : kChanges) {
        SCOPED_TRACE(change.label);
        TempDir dir;
        makeFiles(dir);
        const std::optional<FileStamp> before = stampOf(dir / "file");
        ASSERT_TRUE(before);
        EXPECT_EQ(stampOf(dir / "file"), before);
        EXPECT_EQ(before->size, 7);
        EXPECT_EQ(before->modifiedSeconds, 1200000000);
        EXPECT_EQ(before->modifiedNanoseconds, 123456789);

        change.apply(dir);

        EXPECT_NE(stampOf(dir / "file"), before);
    }
}

TEST(FileStampTest, IsOfTheEntryItself)
{
    TempDir dir;
    writeFile(dir / "file", "content");
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    std::error_code ec;
    const Directory opened = Directory::open(dir.path(), ec);
    ASSERT_FALSE(ec);

    struct stat link;
    ASSERT_EQ(lstat((dir / "link").c_str(), &link), 0);
    // stampFrom on an lstat result equals what stampOf returns for the link, so stampOf does not
    // follow it to "file".
    EXPECT_EQ(stampOf(dir / "link"), stampFrom(link));
    EXPECT_NE(stampOf(dir / "link"), stampOf(dir / "file"));
    EXPECT_EQ(stampOf(opened, "link"), stampOf(dir / "link"));
    EXPECT_EQ(stampOf(opened, "file"), stampOf(dir / "file"));
    EXPECT_FALSE(stampOf(dir / "missing"));
    EXPECT_FALSE(stampOf(opened, "missing"));
}

// The delete of an old name (see LastName.h) checks it against its stamp:
// every change above keeps it. "kept" stands for the new name, unchanged.
TEST(DeleteOldNameTest, RemovesOnlyTheStampedFile)
{
    for (const Change &change : kChanges) {
        SCOPED_TRACE(change.label);
        TempDir dir;
        makeFiles(dir);
        writeFile(dir / "kept", "content");
        const std::optional<FileStamp> stamp = stampOf(dir / "file");
        ASSERT_TRUE(stamp);
        change.apply(dir);
        const std::set<std::string> before = dir.names();
        std::error_code opened;
        const Directory directory = Directory::open(dir.path(), opened);
        ASSERT_FALSE(opened);

        // The last argument, false, treats inode numbers as proof, so the stamp is compared in
        // full.
        const std::error_code ec = deleteOldName(directory, "file", *stamp, "kept", *stampOf(dir / "kept"), false);

        EXPECT_EQ(ec, FileError::ChangedSince);
        EXPECT_EQ(windowsErrorCode(ec), 1006u);
        // before was read after the change, so it includes "more" and lacks "other" where the
        // change made or moved them; the refusal deletes nothing on top of that.
        EXPECT_EQ(dir.names(), before);
    }

    // With nothing changed, both names go: "kept" holds the same bytes as "file" and "other", and
    // neither stamp has moved.
    TempDir dir;
    makeFiles(dir);
    writeFile(dir / "kept", "content");
    std::error_code opened;
    const Directory directory = Directory::open(dir.path(), opened);
    ASSERT_FALSE(opened);
    const FileStamp kept = *stampOf(dir / "kept");
    EXPECT_FALSE(deleteOldName(directory, "file", *stampOf(dir / "file"), "kept", kept, false));
    EXPECT_FALSE(deleteOldName(directory, "other", *stampOf(dir / "other"), "kept", kept, false));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"kept"}));
}

TEST(DeleteOldNameTest, ReadOnlyVanishedAndRefusedFiles)
{
    TempDir dir;
    writeFile(dir / "kept", "x");
    writeFile(dir / "read-only", "x");
    ASSERT_EQ(chmod((dir / "read-only").c_str(), 0444), 0);
    writeFile(dir / "vanishing", "x");
    const FileStamp readOnly = *stampOf(dir / "read-only");
    const FileStamp vanishing = *stampOf(dir / "vanishing");
    const FileStamp kept = *stampOf(dir / "kept");
    ASSERT_EQ(unlink((dir / "vanishing").c_str()), 0);
    std::error_code opened;
    const Directory directory = Directory::open(dir.path(), opened);
    ASSERT_FALSE(opened);

    std::error_code ec = deleteOldName(directory, "read-only", readOnly, "kept", kept, false);
    EXPECT_EQ(ec, FileError::ReadOnlyFile);
    EXPECT_EQ(windowsErrorCode(ec), 5u);
    ec = deleteOldName(directory, "vanishing", vanishing, "kept", kept, false);
    EXPECT_EQ(ec, errnoCode(ENOENT));
    EXPECT_EQ(windowsErrorCode(ec), 2u);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"kept", "read-only"}));

    // The fault seam sees the path and can refuse, as for any delete.
    struct Busy : FaultHook {
        std::error_code beforeDelete(const std::string &path) override
        {
            asked = path;
            return errnoCode(EBUSY);
        }
        std::string asked;
    } busy;
    filesystemhooks::HookGuard guard(&busy);
    // Write permission is given back so that the read-only refusal does not come first; the stamp
    // is taken again because the chmod moves the change time.
    ASSERT_EQ(chmod((dir / "read-only").c_str(), 0644), 0);
    ec = deleteOldName(directory, "read-only", *stampOf(dir / "read-only"), "kept", kept, false);
    EXPECT_EQ(windowsErrorCode(ec), 170u);
    EXPECT_EQ(busy.asked, dir / "read-only");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"kept", "read-only"}));
}

TEST(DirectoryTest, NamesReachTheDirectoryItOpened)
{
    TempDir dir, other;
    writeFile(dir / "file", "here");
    std::error_code ec;
    const Directory opened = Directory::open(dir.path(), ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(opened.isOpen());
    EXPECT_EQ(opened.pathOf("file"), dir / "file");

    // Moved away after it was opened: its names still reach its files.
    const std::string moved = other / "moved";
    // Renamed into "other": the open Directory still reaches "file" through its descriptor, not
    // through the path it was opened by.
    ASSERT_EQ(rename(dir.path().c_str(), moved.c_str()), 0);
    EXPECT_EQ(stampOf(opened, "file"), stampOf(moved + "/file"));
    ASSERT_EQ(rename(moved.c_str(), dir.path().c_str()), 0);

    // A failed open sets ec and leaves a Directory that is not open; a regular file where a
    // directory is wanted gives code 3.
    Directory missing = Directory::open(dir / "missing", ec);
    EXPECT_EQ(ec, errnoCode(ENOENT));
    EXPECT_FALSE(missing.isOpen());
    Directory notADirectory = Directory::open(dir / "file", ec);
    EXPECT_EQ(windowsErrorCode(ec), 3u);
    EXPECT_FALSE(notADirectory.isOpen());

    Directory taken = std::move(missing);
    taken = Directory::open(dir.path(), ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(stampOf(taken, "file"), stampOf(dir / "file"));
}

} // namespace
