/*
 * Tests the no-replace file copy. It covers how copyTemporaryName builds temporary names and how
 * isCopyTemporaryName recognises them, and it runs copyFile both by path and by name in an open
 * Directory. Each test can force one Way of making the new name through a Forced fault hook, which
 * is installed for the scope of a HookScope. Every case works in a fresh TempDir and compares the
 * directory's names before and after. Other checks cover the content, mode, times and stamps at
 * the new name, which entries are kept or refused, what a failed or killed copy leaves behind, and
 * progress reports with cancellation.
 */
#include "platform/CopyFile.h"
#include "platform/Directory.h"
#include "platform/FileStamp.h"
#include "platform/LastName.h"

#include "FileSystemHooks.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using filesystemhooks::copyFile;
using filesystemhooks::MiB;
using filesystemhooks::pattern;
using filesystemhooks::lstatOf;
using filesystemhooks::errnoCode;
using filesystemhooks::TakenName;
using filesystemhooks::takenNames;
using filesystemhooks::Forced;
using filesystemhooks::kAllWays;
using filesystemhooks::Way;
using filesystemhooks::wayName;

namespace {

TEST(CopyTemporaryNameTest, DerivedFromTheNewNameAndNeverTooLong)
{
    // The temporary name is a dot, then the new name, then ".namelot-tmp": for "b.txt" that is 1 +
    // 5 + 12 = 18 bytes.
    EXPECT_EQ(copyTemporaryName("b.txt"), ".b.txt.namelot-tmp");
    EXPECT_EQ(copyTemporaryName(".hidden"), "..hidden.namelot-tmp");
    // The leading dot and the 12-byte suffix add 13 bytes, so a base of NAME_MAX - 13 gives
    // exactly NAME_MAX bytes, while one more byte no longer fits.
    const std::string longest(NAME_MAX - 13, 'x'), tooLong(NAME_MAX - 12, 'x');
    EXPECT_EQ(copyTemporaryName(longest), "." + longest + ".namelot-tmp");
    EXPECT_EQ(copyTemporaryName(longest).size(), std::size_t(NAME_MAX));
    // Too long to embed: a fixed-length name that still tells long names apart.
    const std::string other(NAME_MAX, 'x');
    for (const std::string &base : {tooLong, other}) {
        const std::string temp = copyTemporaryName(base);
        // The fallback is one dot, 16 characters and the suffix, 29 bytes in all, and it is the
        // same on each call for the same base.
        EXPECT_EQ(temp.size(), 1 + 16 + 12u) << temp;
        EXPECT_EQ(temp, copyTemporaryName(base));
        EXPECT_TRUE(isCopyTemporaryName(temp)) << temp;
    }
    // Both bases take the fallback, yet they still give different names.
    EXPECT_NE(copyTemporaryName(tooLong), copyTemporaryName(other));

    // Only the exact shape counts: a leading dot, a non-empty middle, then the lower-case suffix
    // at the very end. "..namelot-tmp" has an empty middle, and the other refused names lack the
    // dot or carry something after the suffix.
    struct Case {
        std::string name;
        bool temporary;
    } cases[] = {
        {".b.txt.namelot-tmp", true},  {".x.namelot-tmp", true},
        {"..namelot-tmp", false},      {".namelot-tmp", false},
        {"b.txt.namelot-tmp", false},  {".b.txt.namelot-tmp2", false},
        {".b.txt.NAMELOT-TMP", false}, {"b.txt", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isCopyTemporaryName(c.name), c.temporary) << c.name;
}

// Options that let copyFile replace the entry at the new name, but only while that entry still
// matches the given stamp.
CopyOptions replacing(const FileStamp &stamp)
{
    CopyOptions options;
    options.replace = Replace::Stamped;
    options.replaceOnly = stamp;
    return options;
}

// Each Way is tried by path and by name in an open directory, with empty, one-byte and
// just-over-2-MiB sources. The copy must keep the content, the mode bits and the modification
// time, and report stamps through copied and made.
TEST(CopyNoReplaceTest, MakesTheNewFileEachWay)
{
    for (const Way way : kAllWays)
        for (const bool relative : {false, true})
            for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 2 * MiB + 3}) {
                SCOPED_TRACE(wayName(way));
                SCOPED_TRACE(relative ? "by name in an open directory" : "by path");
                SCOPED_TRACE(size);
                // Forced makes the copy take this way; HookScope installs it for this iteration,
                // so both must outlive the copy call.
                Forced forced(way);
                HookScope guard(&forced);
                TempDir dir;
                const std::string content = pattern(size);
                writeFile(dir / "old", content);
                ASSERT_EQ(chmod((dir / "old").c_str(), 0751), 0);
                // Access time, then modification time; the nanoseconds in the second check that
                // the copy keeps sub-second precision.
                const struct timespec times[2] = {{1100000000, 0}, {1200000000, 123456789}};
                ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old").c_str(), times, 0), 0);
                // Taken before the copy, so that copied can be compared with the source as it
                // stood.
                const std::optional<FileStamp> old = stampOf(dir / "old");
                FileStamp copied, made;
                CopyOptions options;
                options.copied = &copied;
                options.made = &made;
                std::error_code ec;
                const Directory opened = Directory::open(dir.path(), ec);
                ASSERT_FALSE(ec);

                // copyFile returns an error_code, so a false result means success.
                ASSERT_FALSE(relative ? copyFile(opened, "old", opened, "new", options)
                                      : copyFile(dir / "old", dir / "new", options));
                // The new name's stamp as the copy left it, change time included.
                EXPECT_EQ(made, stampOf(dir / "new"));

                // EXPECT_TRUE with == keeps a failing multi-megabyte comparison from printing both
                // contents.
                EXPECT_TRUE(readFile(dir / "new") == content);
                const struct stat st = lstatOf(dir / "new");
                EXPECT_TRUE(S_ISREG(st.st_mode));
                // 07777 keeps the permission, set-id and sticky bits and drops the file type.
                EXPECT_EQ(st.st_mode & 07777, 0751u);
                EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
                EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
                EXPECT_EQ(copied, old);
                // No temporary name is left beside the two files.
                EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
            }
}

// A symbolic link as the old name: the copy has the content of the file it
// leads to, and the stamp is the link's own; the delete of the old name
// leaves the link, and the file it leads to stays.
TEST(CopyNoReplaceTest, OldNameThatIsASymbolicLink)
{
    TempDir dir;
    writeFile(dir / "file", "content");
    ASSERT_EQ(symlink("file", (dir / "old").c_str()), 0);
    FileStamp copied;
    CopyOptions options;
    options.copied = &copied;

    // The link is followed for the content, so the new name gets a regular file, not a link.
    ASSERT_FALSE(copyFile(dir / "old", dir / "new", options));

    EXPECT_EQ(readFile(dir / "new"), "content");
    EXPECT_TRUE(S_ISREG(lstatOf(dir / "new").st_mode));
    EXPECT_EQ(copied, stampOf(dir / "old"));
    // Only a regular file's name is ever removed: the link stays.
    std::error_code opened;
    const Directory directory = Directory::open(dir.path(), opened);
    // The check gets the stamps of both names, so only the old entry's kind can cause the refusal.
    EXPECT_EQ(deleteOldName(directory, "old", copied, "new", *stampOf(dir / "new"), false), FileError::NotRegularFile);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"file", "new", "old"}));
    EXPECT_EQ(readFile(dir / "file"), "content");
}

// Each name is resolved against its own Directory, and a path under a subdirectory works too. A
// missing source, or a missing directory for the new name, fails with ENOENT and makes nothing.
TEST(CopyNoReplaceTest, NamesResolveAgainstTheirDirectories)
{
    TempDir from, to;
    writeFile(from / "old", "content");
    ASSERT_EQ(mkdir((to / "sub").c_str(), 0755), 0);
    std::error_code ec;
    const Directory source = Directory::open(from.path(), ec);
    const Directory target = Directory::open(to.path(), ec);
    ASSERT_FALSE(ec);

    ASSERT_FALSE(copyFile(source, "old", target, "new"));
    ASSERT_FALSE(copyFile(source, "old", target, "sub/new"));

    EXPECT_EQ(readFile(to / "new"), "content");
    EXPECT_EQ(readFile(to / "sub/new"), "content");
    EXPECT_EQ(to.names(), (std::set<std::string>{"new", "sub"}));
    EXPECT_EQ(from.names(), (std::set<std::string>{"old"}));
    EXPECT_EQ(copyFile(source, "missing", target, "other"), errnoCode(ENOENT));
    EXPECT_EQ(copyFile(source, "old", target, "nowhere/new"), errnoCode(ENOENT));
}

// An entry at the new name stays as it was, whatever it is, and nothing of
// the copy is left behind; small and large files alike (a large one is
// looked for before its copy is made).
TEST(CopyNoReplaceTest, TakenNameIsKept)
{
    // Each TakenName makes one kind of entry at c.to and carries the error and numeric code
    // copyFile must give for it.
    const std::vector<TakenName> cases = takenNames();
    for (const Way way : kAllWays)
        for (const std::size_t size : {std::size_t{10}, 2 * MiB})
            for (const TakenName &c : cases) {
                SCOPED_TRACE(wayName(way));
                SCOPED_TRACE(size);
                SCOPED_TRACE(c.label);
                Forced forced(way);
                HookScope guard(&forced);
                TempDir dir;
                const std::string content = pattern(size);
                writeFile(dir / "old", content);
                c.make(dir);
                const std::set<std::string> names = dir.names();
                // The stamp of whatever occupies c.to, compared afterwards to show it was not
                // touched.
                const FileStamp before = *stampOf(dir / c.to);

                // Default options never replace, so any existing entry must be refused.
                const std::error_code ec = copyFile(dir / "old", dir / c.to, CopyOptions{});

                EXPECT_EQ(ec, c.error);
                EXPECT_EQ(windowsErrorCode(ec), c.code);
                EXPECT_EQ(dir.names(), names);
                EXPECT_EQ(stampOf(dir / c.to), before);
                EXPECT_TRUE(readFile(dir / "old") == content);
            }
}

// Another process takes the new name while the copy is being written: what
// it put there stays, and the copy goes. (Written in place, the copy holds
// the name from its start.)
TEST(CopyNoReplaceTest, NameTakenWhileCopyingIsKept)
{
    for (const Way way : {Way::Unnamed, Way::RenameNoReplace, Way::LinkTemporary}) {
        SCOPED_TRACE(wayName(way));
        TempDir dir;
        writeFile(dir / "old", pattern(3 * MiB));
        Forced forced(way);
        // whileWriting runs while the copy's data is being written, after any first look at the
        // name and before the copy would take it.
        forced.whileWriting = [&dir] { writeFile(dir / "new", "came meanwhile"); };
        HookScope guard(&forced);

        const std::error_code ec = copyFile(dir / "old", dir / "new", CopyOptions{});

        // done shows the hook actually ran; without it, the test could pass without the race ever
        // happening.
        EXPECT_TRUE(forced.done);
        EXPECT_EQ(ec, errnoCode(EEXIST));
        // The same numeric code that TakenName cases and TargetKept give for a taken name.
        EXPECT_EQ(windowsErrorCode(ec), 80u);
        EXPECT_TRUE(readFile(dir / "new") == "came meanwhile");
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
    }
}

// A write failing with ENOSPC leaves only the names that were there before. When replacing a
// stamped entry, the earlier copy keeps its content.
TEST(CopyNoReplaceTest, FailedCopyLeavesNothing)
{
    for (const Way way : kAllWays)
        for (const bool stamped : {false, true}) {
            SCOPED_TRACE(wayName(way));
            SCOPED_TRACE(stamped ? "replacing a stamped entry" : "new name");
            TempDir dir;
            writeFile(dir / "old", pattern(3 * MiB));
            std::set<std::string> names = {"old"};
            CopyOptions options;
            if (stamped) {
                writeFile(dir / "new", "earlier copy");
                names.insert("new");
                options = replacing(*stampOf(dir / "new"));
            }
            Forced forced(way);
            // The hooked write returns this error instead of writing.
            forced.failWrite = errnoCode(ENOSPC);
            HookScope guard(&forced);

            const std::error_code ec = copyFile(dir / "old", dir / "new", options);

            EXPECT_EQ(ec, errnoCode(ENOSPC));
            EXPECT_EQ(dir.names(), names);
            if (stamped) {
                EXPECT_EQ(readFile(dir / "new"), "earlier copy");
            }
        }
}

// With a stamp that still matches, each way replaces the earlier copy, and made reports the stamp
// of the result.
TEST(CopyNoReplaceTest, StampedEntryIsReplacedOnlyAsStamped)
{
    for (const Way way : kAllWays)
        for (const bool relative : {false, true}) {
            SCOPED_TRACE(wayName(way));
            SCOPED_TRACE(relative ? "by name in an open directory" : "by path");
            TempDir dir;
            writeFile(dir / "old", "content");
            writeFile(dir / "new", "earlier copy");
            const FileStamp earlier = *stampOf(dir / "new");
            Forced forced(way);
            HookScope guard(&forced);
            std::error_code ec;
            const Directory opened = Directory::open(dir.path(), ec);
            ASSERT_FALSE(ec);

            FileStamp made;
            CopyOptions options = replacing(earlier);
            options.made = &made;
            ASSERT_FALSE(relative ? copyFile(opened, "old", opened, "new", options)
                                  : copyFile(dir / "old", dir / "new", options));

            EXPECT_EQ(readFile(dir / "new"), "content");
            EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
            EXPECT_EQ(made, stampOf(dir / "new"));
        }
}

// A stamped entry that changes before or during the copy is kept, each with its expected error,
// code and remaining content. Once that entry is gone, the copy goes ahead as if the name were
// free.
TEST(CopyNoReplaceTest, StampedEntryThatChangedIsKept)
{
    struct Case {
        const char *label;
        void (*change)(const TempDir &); // after the stamp, before the copy
        bool whileWriting;               // or once the copy has begun
        std::error_code error;
        std::uint32_t code;
        std::set<std::string> names;
        const char *left; // at the new name afterwards
    } cases[] = {
        {"written to",
         [](const TempDir &d) { writeFile(d / "new", "user's text"); },
         false,
         FileError::TargetKept,
         80,
         {"old", "new"},
         "user's text"},
        {"written to during the copy",
         [](const TempDir &d) { writeFile(d / "new", "user's text"); },
         true,
         FileError::TargetKept,
         80,
         {"old", "new"},
         "user's text"},
        {"replaced during the copy",
         [](const TempDir &d) {
             // rename swaps a different file onto the name in one step, so the name is never empty
             // during the copy.
             writeFile(d / "other", "another file");
             ASSERT_EQ(rename((d / "other").c_str(), (d / "new").c_str()), 0);
         },
         true,
         FileError::TargetKept,
         80,
         {"old", "new"},
         "another file"},
        {"made read-only",
         [](const TempDir &d) { ASSERT_EQ(chmod((d / "new").c_str(), 0444), 0); },
         false,
         FileError::ReadOnlyTarget,
         5,
         {"old", "new"},
         "earlier copy"},
        // Gone: the name is made as a free one.
        {"removed during the copy",
         [](const TempDir &d) { ASSERT_EQ(unlink((d / "new").c_str()), 0); },
         true,
         {},
         0,
         {"old", "new"},
         "content"},
    };
    for (const Way way : kAllWays)
        for (const Case &c : cases) {
            // Every case runs in every way, so what happens does not depend on how the new name is
            // made.
            SCOPED_TRACE(wayName(way));
            SCOPED_TRACE(c.label);
            TempDir dir;
            writeFile(dir / "old", "content");
            writeFile(dir / "new", "earlier copy");
            const FileStamp earlier = *stampOf(dir / "new");
            usleep(10000); // a change in the same clock tick would not move the times
            Forced forced(way);
            // A change outside the hook happens before copyFile runs; a change inside happens
            // while it writes.
            if (c.whileWriting)
                forced.whileWriting = [&] { c.change(dir); };
            else
                c.change(dir);
            HookScope guard(&forced);

            // The stamp was taken before the change, so any change to the entry's times or content
            // shows as a mismatch.
            const std::error_code ec = copyFile(dir / "old", dir / "new", replacing(earlier));

            EXPECT_EQ(ec, c.error);
            EXPECT_EQ(windowsErrorCode(ec), c.code);
            EXPECT_EQ(dir.names(), c.names);
            EXPECT_EQ(readFile(dir / "new"), c.left);
        }
}

// A stamp that matches does not allow overwriting the source through its own name or a hard link
// to it: the result is SameFile, and both names and the content stay.
TEST(CopyNoReplaceTest, StampedPolicyStillRefusesTheFileItself)
{
    TempDir dir;
    writeFile(dir / "old", "content");
    ASSERT_EQ(link((dir / "old").c_str(), (dir / "hard").c_str()), 0);
    for (const char *to : {"old", "hard"}) {
        SCOPED_TRACE(to);
        EXPECT_EQ(copyFile(dir / "old", dir / to, replacing(*stampOf(dir / to))), FileError::SameFile);
        EXPECT_EQ(readFile(dir / "old"), "content");
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "hard"}));
    }
}

// Names shaped like temporary names are refused with EINVAL before anything is made. A name one
// byte past NAME_MAX gets the code the table maps ENAMETOOLONG to.
TEST(CopyNoReplaceTest, NameShapedLikeATemporaryNameIsRefused)
{
    TempDir dir;
    writeFile(dir / "old", "content");
    for (const std::string &to : {copyTemporaryName("new"), std::string(".x.namelot-tmp")}) {
        SCOPED_TRACE(to);
        const std::error_code ec = copyFile(dir / "old", dir / to, CopyOptions{});
        EXPECT_EQ(ec, errnoCode(EINVAL));
        EXPECT_EQ(windowsErrorCode(ec), 123u);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old"}));
    }
    const std::string tooLong(NAME_MAX + 1, 'n');
    EXPECT_EQ(windowsErrorCode(copyFile(dir / "old", dir / tooLong, CopyOptions{})), 206u);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old"}));
}

// A copy killed while writing under the temporary name leaves that name
// behind, holding a beginning of the old file; the next copy to the same new
// name, whichever way it goes, takes it away. Anything else at that name
// (another content, a link) holds what the copy cannot vouch for: it stays,
// and the copy fails as on a taken name.
TEST(CopyNoReplaceTest, LeftoverAtTheTemporaryNameIsRemovedWhenInTheWay)
{
    // Only these two ways use a named temporary, so only they can meet a leftover at it.
    for (const Way way : {Way::RenameNoReplace, Way::LinkTemporary})
        for (const bool stamped : {false, true}) {
            SCOPED_TRACE(wayName(way));
            SCOPED_TRACE(stamped);
            TempDir dir;
            writeFile(dir / "old", "content");
            // "cont" is a beginning of "content", like a killed copy would leave; it is made
            // read-only, and it is still removed.
            writeFile(dir / copyTemporaryName("new"), "cont");
            ASSERT_EQ(chmod((dir / copyTemporaryName("new")).c_str(), 0444), 0);
            CopyOptions options;
            if (stamped) {
                writeFile(dir / "new", "earlier copy");
                options = replacing(*stampOf(dir / "new"));
            }
            Forced forced(way);
            HookScope guard(&forced);

            ASSERT_FALSE(copyFile(dir / "old", dir / "new", options));

            EXPECT_EQ(readFile(dir / "new"), "content");
            EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
        }

    // A link or an unrelated content at the temporary name cannot be told from someone else's
    // file, so it stays.
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "another content");
        TempDir dir;
        writeFile(dir / "old", "content");
        writeFile(dir / "elsewhere", "cont");
        if (link)
            ASSERT_EQ(symlink("elsewhere", (dir / copyTemporaryName("new")).c_str()), 0);
        else
            writeFile(dir / copyTemporaryName("new"), "not a beginning of it");
        Forced forced(Way::LinkTemporary);
        HookScope guard(&forced);

        // Refused like a taken name; the file the link leads to is also left alone.
        EXPECT_EQ(windowsErrorCode(copyFile(dir / "old", dir / "new", CopyOptions{})), 80u);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "elsewhere", copyTemporaryName("new")}));
        EXPECT_EQ(readFile(dir / "elsewhere"), "cont");
    }

    // Only a name made to look like a temporary one can be the source.
    TempDir dir;
    writeFile(dir / copyTemporaryName("new"), "content");
    Forced forced(Way::RenameNoReplace);
    HookScope guard(&forced);
    // The source itself sits at the temporary name of "new", so removing it as a leftover would
    // lose the source: SameFile is returned instead.
    EXPECT_EQ(copyFile(dir / copyTemporaryName("new"), dir / "new", CopyOptions{}), FileError::SameFile);
    EXPECT_EQ(dir.names(), (std::set<std::string>{copyTemporaryName("new")}));
}

TEST(CopyNoReplaceTest, KilledCopyLeavesNoPartialFileAtTheNewName)
{
    // afterWrite raises SIGKILL after a write, so the process dies mid-copy with no chance to
    // clean up.
    struct DieWhileWriting : Forced {
        using Forced::Forced;
        std::error_code afterWrite(std::uint64_t) override
        {
            ::raise(SIGKILL);
            return {};
        }
    };
    for (const Way way : {Way::Unnamed, Way::RenameNoReplace, Way::LinkTemporary}) {
        SCOPED_TRACE(wayName(way));
        TempDir dir;
        writeFile(dir / "old", pattern(2 * MiB + 5));
        // The copy runs in a child so that the kill ends only the child and not the test run.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DieWhileWriting die(way);
            // fork gave the child its own memory, so this hook is set for the child alone.
            setFaultHook(&die);
            (void)copyFile(dir / "old", dir / "new", CopyOptions{});
            // Reached only if the hook never fired; the parent's SIGKILL check then fails.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // The Unnamed way leaves no name at all, while the others leave their temporary name for a
        // later copy to remove.
        std::set<std::string> left = {"old"};
        if (way != Way::Unnamed)
            left.insert(copyTemporaryName("new"));
        EXPECT_EQ(dir.names(), left);
    }
}

// A directory, a fifo and a device are each refused with NotRegularFile, and nothing appears at
// the new name.
TEST(CopyNoReplaceTest, SourceThatIsNotARegularFileIsRefused)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const std::string &from : {dir / "directory", dir / "fifo", std::string("/dev/null")}) {
        SCOPED_TRACE(from);
        const std::error_code ec = copyFile(from, dir / "new", CopyOptions{});
        EXPECT_EQ(ec, FileError::NotRegularFile);
        EXPECT_EQ(windowsErrorCode(ec), 5u);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"directory", "fifo"}));
    }
}

} // namespace

namespace {

// The copy tells its progress block by block, up to the whole size, and
// stops where the listener asks, each way of making the new name: nothing
// then stands at the new name.
TEST(CopyNoReplaceTest, ReportsItsBytesAndStopsWhenAsked)
{
    for (const Way way : kAllWays) {
        SCOPED_TRACE(wayName(way));
        Forced forced(way);
        HookScope guard(&forced);
        TempDir dir;
        // Over 5 MiB, so the copy reports its progress more than once.
        const std::size_t size = 5 * MiB + 7;
        writeFile(dir / "old", pattern(size));

        std::vector<std::uint64_t> seen;
        // Records each report and checks that the total is the source's size; returning true lets
        // the copy go on.
        const CopyProgress record = [&seen, size](std::uint64_t bytes, std::uint64_t inAll) {
            EXPECT_EQ(inAll, size);
            seen.push_back(bytes);
            return true;
        };
        CopyOptions options;
        options.progress = &record;
        ASSERT_FALSE(copyFile(dir / "old", dir / "new", options));
        ASSERT_FALSE(seen.empty());
        // Reported byte counts never go down and end at the full size.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), size);

        // Returns false once a report reaches 2 MiB, which cancels the copy.
        const CopyProgress stop = [](std::uint64_t bytes, std::uint64_t) { return bytes < 2 * MiB; };
        options.progress = &stop;
        // Compares equal to operation_canceled through the generic category; "other" must not be
        // left in the directory.
        EXPECT_EQ(copyFile(dir / "old", dir / "other", options), std::errc::operation_canceled);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
    }
}

} // namespace
