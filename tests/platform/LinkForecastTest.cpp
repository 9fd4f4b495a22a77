/*
 * Checks that expectLink predicts the outcome and error that linkFile then gives, across kinds of
 * old entry and new name. It also checks that forbidding hard links makes the forecast a copy
 * without touching the directory, and that ListedKinds sorts each entry of an opened directory by
 * kind. Each case builds its entries in a fresh TempDir, opens it as a Directory and asks
 * everything through that handle.
 */
#include "platform/Directory.h"
#include "platform/EntryKinds.h"
#include "platform/HardLink.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// A failed open is recorded as a test failure, but the handle is still returned, so the caller's
// later checks report what they find.
Directory openDirectory(const TempDir &dir)
{
    std::error_code ec;
    Directory opened = Directory::open(dir.path(), ec);
    EXPECT_FALSE(ec);
    return opened;
}

// What expectLink foretells is what linkFile then does, for every kind of
// old entry and new name that decides between a link, a copy and a failure.
TEST(ExpectLinkTest, ForetellsWhatTheLinkDoes)
{
    struct Case {
        const char *what;
        std::function<void(const TempDir &)> make;
        std::string to;
        LinkOutcome outcome;
    };
    // Each case builds "old" and whatever else it needs, then names the new entry relative to the
    // same directory. The 300-byte name is longer than the usual 255-byte limit for one name.
    const std::vector<Case> cases = {
        {"a regular file", [](const TempDir &d) { writeFile(d / "old", "x"); }, "new", LinkOutcome::Linked},
        {"a read-only file",
         [](const TempDir &d) {
             writeFile(d / "old", "x");
             ::chmod((d / "old").c_str(), 0444);
         },
         "new", LinkOutcome::CopyInstead},
        {"a link to a file",
         [](const TempDir &d) {
             writeFile(d / "file", "x");
             ASSERT_EQ(::symlink("file", (d / "old").c_str()), 0);
         },
         "new", LinkOutcome::CopyInstead},
        {"a link to a directory",
         [](const TempDir &d) {
             std::filesystem::create_directory(d / "sub");
             ASSERT_EQ(::symlink("sub", (d / "old").c_str()), 0);
         },
         "new", LinkOutcome::Failed},
        {"a directory", [](const TempDir &d) { std::filesystem::create_directory(d / "old"); }, "new",
         LinkOutcome::Failed},
        {"nothing", [](const TempDir &) {}, "new", LinkOutcome::Failed},
        {"a new name in a missing directory", [](const TempDir &d) { writeFile(d / "old", "x"); }, "none/new",
         LinkOutcome::Failed},
        {"a new name in a directory beside it",
         [](const TempDir &d) {
             writeFile(d / "old", "x");
             std::filesystem::create_directory(d / "sub");
         },
         "sub/new", LinkOutcome::Linked},
        {"a new name too long", [](const TempDir &d) { writeFile(d / "old", "x"); }, std::string(300, 'n'),
         LinkOutcome::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir);
        const Directory opened = openDirectory(dir);
        // The forecast runs before linkFile, so it sees the directory as the case built it. It is
        // asked with the last argument true; the next test shows that false turns a plain file
        // into CopyInstead.
        const LinkResult expected = expectLink(opened, "old", opened, c.to, true);
        EXPECT_EQ(expected.outcome, c.outcome);
        const LinkResult done = linkFile(opened, "old", opened, c.to);
        // Outcome and error must both match, so a forecast failure carries the same error code as
        // the real attempt.
        EXPECT_EQ(expected.outcome, done.outcome);
        EXPECT_EQ(expected.error, done.error);
    }
}

TEST(ExpectLinkTest, NoLinksAllowedIsACopy)
{
    TempDir dir;
    writeFile(dir / "old", "x");
    const Directory opened = openDirectory(dir);
    EXPECT_TRUE(hardLinksAllowed(opened)); // the test's own temporary directory
    EXPECT_EQ(expectLink(opened, "old", opened, "new", false).outcome, LinkOutcome::CopyInstead);
    // The forecast alone leaves no entry at the new name.
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST(ListedKindsTest, EveryEntryByItsKind)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
    // A FIFO is neither a file, a directory nor a link, so it falls under Other.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const Directory opened = openDirectory(dir);
    std::error_code ec;
    const ListedKinds kinds(opened, ec);
    ASSERT_FALSE(ec);
    // A file system may leave a kind unknown; this test's does not.
    EXPECT_EQ(kinds.find("file"), ListedKind::RegularFile);
    EXPECT_EQ(kinds.find("sub"), ListedKind::Directory);
    EXPECT_EQ(kinds.find("link"), ListedKind::SymbolicLink);
    EXPECT_EQ(kinds.find("fifo"), ListedKind::Other);
    // "." is listed like any directory. "fil" is only a prefix of "file", so a lookup must match
    // the whole name.
    EXPECT_EQ(kinds.find("."), ListedKind::Directory);
    EXPECT_EQ(kinds.find("fil"), ListedKind::Missing);
    EXPECT_EQ(kinds.find("missing"), ListedKind::Missing);
}

// Enough entries that their hashes meet in the table: every one is found
// with its own kind, and a name close to one of them is not.
TEST(ListedKindsTest, ThousandsOfEntriesEachFound)
{
    TempDir dir;
    constexpr int kEntries = 3000;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "e" + std::to_string(i);
        // Every third name is a directory: e0, e3 and so on, which gives 1000 directories and 2000
        // files.
        if (i % 3 == 0)
            std::filesystem::create_directory(dir / name);
        else
            writeFile(dir / name, "");
    }
    const Directory opened = openDirectory(dir);
    std::error_code ec;
    const ListedKinds kinds(opened, ec);
    ASSERT_FALSE(ec);
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "e" + std::to_string(i);
        ASSERT_EQ(kinds.find(name), i % 3 == 0 ? ListedKind::Directory : ListedKind::RegularFile) << name;
        // Every name is "e" followed by digits, so a trailing "x", as in "e1x", never names an
        // entry even though it shares a prefix with one.
        ASSERT_EQ(kinds.find(name + "x"), ListedKind::Missing) << name;
    }
    // No entry has an empty name, so the empty lookup must miss too.
    EXPECT_EQ(kinds.find(""), ListedKind::Missing);
}

} // namespace
