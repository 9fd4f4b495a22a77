/*
 * Tests the removals that unlink a name only while another entry, its keeper, still holds
 * something the Keeps value asks for. Keeps::SameFile asks for the same file, SameContent for the
 * same bytes, and ContentPrefix for bytes that begin with the name's bytes. removeRedundantName
 * works by two paths, removeRedundantNameAt against a descriptor held open, and deleteOldName
 * against stamps taken when a run left its two names. Most cases build a fresh TempDir, snapshot
 * it with contentsOf, remove the name and compare the result with the snapshot minus that name.
 * Meanwhile acts through the fault seam just before the delete, as another program would, and
 * identityUnproven repeats cases where inode numbers prove nothing.
 */
#include "platform/Directory.h"
#include "platform/FaultHook.h"
#include "platform/FileError.h"
#include "platform/FileStamp.h"
#include "platform/LastName.h"
#include "platform/Posix.h"

#include "FileSystemHooks.h"
#include "SshfsMount.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using filesystemhooks::errnoCode;
using filesystemhooks::MiB;
using filesystemhooks::pattern;

namespace {

// Twelve bytes; several cases use "some CONTENT", which has the same length, so that only the
// bytes differ.
const std::string kContent = "some content";

// What stands in the directory: each entry's kind and what it holds (a
// file's bytes, a link's target), read without the code under test.
std::map<std::string, std::string> contentsOf(const TempDir &dir)
{
    std::map<std::string, std::string> out;
    for (const std::string &name : dir.names()) {
        struct stat st {};
        // lstat, so a symbolic link is listed as itself and a dangling one still shows.
        if (lstat((dir / name).c_str(), &st) != 0) {
            ADD_FAILURE() << "cannot look at " << name;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink does not end the target with a null byte, so only its n bytes are used; a
            // failure gives an empty target.
            const ssize_t n = readlink((dir / name).c_str(), target, sizeof target);
            out[name] = "link to " + std::string(target, n > 0 ? std::size_t(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[name] = "directory";
        } else if (S_ISREG(st.st_mode)) {
            // A large file by its size and a hash: a failure prints this.
            const std::string bytes = readFile(dir / name);
            // Files of up to 256 bytes are shown whole. std::hash values are compared only within
            // one run, since both snapshots of a case are taken in the same process.
            out[name] = bytes.size() <= 256 ? "file " + bytes
                                            : "file of " + std::to_string(bytes.size()) + " bytes, hash "
                                                  + std::to_string(std::hash<std::string>()(bytes));
        } else {
            out[name] = "other";
        }
    }
    return out;
}

void append(const std::string &path, const std::string &more)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next call looks.
    std::ofstream(path, std::ios::app | std::ios::binary) << more;
}

// A modification time in the past: a rewrite of the same size then moves it,
// however coarse the file system's clock.
void setModifiedLongAgo(const std::string &path)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1200000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// "old" and "new" of the same content, as a run's copy leaves them.
void copyPair(const TempDir &d)
{
    // Both files get the same past time after writing, so any later write moves it.
    writeFile(d / "old", kContent);
    writeFile(d / "new", kContent);
    setModifiedLongAgo(d / "old");
    setModifiedLongAgo(d / "new");
}

// "old" and "new" as two names of one file, as a run's link leaves them.
void linkPair(const TempDir &d)
{
    writeFile(d / "old", kContent);
    setModifiedLongAgo(d / "old");
    // The link is made after the time is set, so both names, sharing one inode, show that time.
    ASSERT_EQ(link((d / "old").c_str(), (d / "new").c_str()), 0);
}

// A Removal with only keeps set; every other field keeps its default.
Removal keeping(Keeps keeps)
{
    Removal removal;
    removal.keeps = keeps;
    return removal;
}

Directory openDirectory(const TempDir &dir)
{
    std::error_code ec;
    Directory directory = Directory::open(dir.path(), ec);
    // EXPECT, not ASSERT, since a function returning a value cannot ASSERT; a failed open is
    // reported and a closed Directory is returned.
    EXPECT_FALSE(ec) << ec.message();
    return directory;
}

struct RemovalCase {
    const char *label;
    void (*make)(const TempDir &);
    // name and keeper are relative to the case's directory, and either may contain a slash.
    const char *name;
    const char *keeper;
    Keeps keeps;
    bool identityUnproven;
    std::error_code result; // none: the name goes
};

std::vector<RemovalCase> removalCases()
{
    // goes is an empty error_code: no error, and the name is removed.
    const std::error_code goes, changed = FileError::ChangedSince, notRegular = FileError::NotRegularFile,
                                missing = errnoCode(ENOENT);
    std::vector<RemovalCase> cases;
    // Each case in either is listed twice, once with inode numbers proven and once unproven, and
    // expects the same result both times.
    for (const bool unproven : {false, true}) {
        const std::vector<RemovalCase> either = {
            {"an identical copy", copyPair, "old", "new", Keeps::SameContent, unproven, goes},
            {"another content of the same size",
             [](const TempDir &d) {
                 // Both are 12 bytes, so the sizes match and only comparing the bytes refuses.
                 writeFile(d / "old", kContent);
                 writeFile(d / "new", "some CONTENT");
             },
             "old", "new", Keeps::SameContent, unproven, changed},
            {"a keeper with more content",
             [](const TempDir &d) {
                 writeFile(d / "old", kContent);
                 writeFile(d / "new", kContent + "!");
             },
             "old", "new", Keeps::SameContent, unproven, changed},
            {"a symbolic link at the name",
             [](const TempDir &d) {
                 writeFile(d / "target", kContent);
                 writeFile(d / "new", kContent);
                 // The name itself is a link to an identical copy, and it is refused for its kind,
                 // whatever the bytes behind it.
                 ASSERT_EQ(symlink("target", (d / "old").c_str()), 0);
             },
             "old", "new", Keeps::SameContent, unproven, notRegular},
            {"a symbolic link at the name, to the keeper itself",
             [](const TempDir &d) {
                 writeFile(d / "new", kContent);
                 ASSERT_EQ(symlink("new", (d / "old").c_str()), 0);
             },
             "old", "new", Keeps::SameContent, unproven, notRegular},
            {"a directory at the name",
             [](const TempDir &d) {
                 ASSERT_EQ(mkdir((d / "old").c_str(), 0755), 0);
                 writeFile(d / "new", kContent);
             },
             "old", "new", Keeps::SameContent, unproven, notRegular},
            {"a named pipe at the name",
             [](const TempDir &d) {
                 ASSERT_EQ(mkfifo((d / "old").c_str(), 0644), 0);
                 // An empty keeper leaves only the pipe's kind to refuse the name.
                 writeFile(d / "new", "");
             },
             "old", "new", Keeps::ContentPrefix, unproven, notRegular},
            // The user replaced the old name's copy by a link to it: read
            // through the link, the name would be compared with itself.
            {"a keeper that is a symbolic link to the name",
             [](const TempDir &d) {
                 writeFile(d / "old", kContent);
                 ASSERT_EQ(symlink("old", (d / "new").c_str()), 0);
             },
             "old", "new", Keeps::SameContent, unproven, notRegular},
            {"a keeper that is a symbolic link to the name, by its full path",
             [](const TempDir &d) {
                 writeFile(d / "old", kContent);
                 // An absolute target, so the link reaches the name however the keeper's path is
                 // spelt.
                 ASSERT_EQ(symlink((d / "old").c_str(), (d / "new").c_str()), 0);
             },
             "old", "new", Keeps::ContentPrefix, unproven, notRegular},
            {"a keeper that is a symbolic link to an identical copy",
             [](const TempDir &d) {
                 writeFile(d / "old", kContent);
                 writeFile(d / "copy", kContent);
                 // The keeper leads to identical bytes, yet a link as keeper is refused rather
                 // than followed.
                 ASSERT_EQ(symlink("copy", (d / "new").c_str()), 0);
             },
             "old", "new", Keeps::SameContent, unproven, notRegular},
            {"a keeper that is a directory",
             [](const TempDir &d) {
                 writeFile(d / "old", kContent);
                 ASSERT_EQ(mkdir((d / "new").c_str(), 0755), 0);
             },
             "old", "new", Keeps::SameContent, unproven, notRegular},
            {"a keeper that is a named pipe",
             [](const TempDir &d) {
                 writeFile(d / "old", "");
                 // An empty name would be the beginning of any keeper; here the pipe as keeper is
                 // refused all the same.
                 ASSERT_EQ(mkfifo((d / "new").c_str(), 0644), 0);
             },
             "old", "new", Keeps::ContentPrefix, unproven, notRegular},
            {"a missing keeper", [](const TempDir &d) { writeFile(d / "old", kContent); }, "old", "new",
             Keeps::SameContent, unproven, missing},
            {"a missing name", [](const TempDir &d) { writeFile(d / "new", kContent); }, "old", "new",
             Keeps::SameContent, unproven, missing},
            {"two names of one file", linkPair, "old", "new", Keeps::SameContent, unproven, goes},
            {"two names of one file, the very file kept", linkPair, "old", "new", Keeps::SameFile, unproven, goes},
            {"two names of one file, its beginning kept", linkPair, "old", "new", Keeps::ContentPrefix, unproven, goes},
            {"the name as its own keeper", [](const TempDir &d) { writeFile(d / "old", kContent); }, "old", "old",
             Keeps::SameContent, unproven, changed},
            {"the name as its own keeper, while another name holds its file too", linkPair, "old", "old",
             Keeps::SameFile, unproven, changed},
            {"the beginning of the keeper",
             [](const TempDir &d) {
                 // "some" is the first four bytes of kContent, so the name is the keeper's
                 // beginning.
                 writeFile(d / "old", "some");
                 writeFile(d / "new", kContent);
             },
             "old", "new", Keeps::ContentPrefix, unproven, goes},
            {"all of the keeper, as its beginning", copyPair, "old", "new", Keeps::ContentPrefix, unproven, goes},
            {"an empty file, as the keeper's beginning",
             [](const TempDir &d) {
                 // An empty name is the beginning of every keeper.
                 writeFile(d / "old", "");
                 writeFile(d / "new", kContent);
             },
             "old", "new", Keeps::ContentPrefix, unproven, goes},
            {"more than the keeper, as its beginning",
             [](const TempDir &d) {
                 // 13 bytes against the keeper's 12: the name is longer than the keeper, so it
                 // cannot be the keeper's beginning.
                 writeFile(d / "old", kContent + "!");
                 writeFile(d / "new", kContent);
             },
             "old", "new", Keeps::ContentPrefix, unproven, changed},
            {"other bytes, as the keeper's beginning",
             [](const TempDir &d) {
                 writeFile(d / "old", "SOME");
                 writeFile(d / "new", kContent);
             },
             "old", "new", Keeps::ContentPrefix, unproven, changed},
            {"a beginning, where the whole content is asked for",
             [](const TempDir &d) {
                 // The same beginning that goes above is refused here, because SameContent asks
                 // for the whole content.
                 writeFile(d / "old", "some");
                 writeFile(d / "new", kContent);
             },
             "old", "new", Keeps::SameContent, unproven, changed},
            {"an empty file, where the whole content is asked for",
             [](const TempDir &d) {
                 writeFile(d / "old", "");
                 writeFile(d / "new", kContent);
             },
             "old", "new", Keeps::SameContent, unproven, changed},
            // Bytes compared a block at a time: a difference far from the
            // start, and one in a later block only.
            {"a large file differing in its last byte",
             [](const TempDir &d) {
                 // pattern(2 MiB + 1) with its last byte flipped: the sizes are equal, and the one
                 // differing byte is the very last.
                 std::string other = pattern(2 * MiB + 1);
                 writeFile(d / "old", other);
                 other.back() ^= 1;
                 writeFile(d / "new", other);
             },
             "old", "new", Keeps::SameContent, unproven, changed},
            {"a large file differing in its second block only",
             [](const TempDir &d) {
                 std::string other = pattern(2 * MiB);
                 writeFile(d / "old", other);
                 // Byte MiB + 17 lies past the first MiB, so a comparison that stopped after its
                 // first block would not reach it.
                 other[MiB + 17] ^= 1;
                 writeFile(d / "new", other);
             },
             "old", "new", Keeps::SameContent, unproven, changed},
            {"a large identical copy",
             [](const TempDir &d) {
                 // pattern depends only on the index, so two calls with one size give equal bytes.
                 writeFile(d / "old", pattern(2 * MiB + 1));
                 writeFile(d / "new", pattern(2 * MiB + 1));
             },
             "old", "new", Keeps::SameContent, unproven, goes},
            {"exactly one block, as the beginning of a larger file",
             [](const TempDir &d) {
                 // pattern(MiB) is the first MiB bytes of pattern(2 MiB + 1), so the name is
                 // exactly the keeper's beginning.
                 writeFile(d / "old", pattern(MiB));
                 writeFile(d / "new", pattern(2 * MiB + 1));
             },
             "old", "new", Keeps::ContentPrefix, unproven, goes},
            {"a beginning whose last byte differs, past the first block",
             [](const TempDir &d) {
                 std::string beginning = pattern(MiB + 1);
                 // MiB + 1 bytes with byte MiB flipped: the only difference is the first byte
                 // after the first MiB.
                 beginning.back() ^= 1;
                 writeFile(d / "old", beginning);
                 writeFile(d / "new", pattern(2 * MiB));
             },
             "old", "new", Keeps::ContentPrefix, unproven, changed},
            // On this file system letter case tells names apart: both
            // spellings are listed, so they are two entries, and either goes.
            {"two files whose names differ in letter case only",
             [](const TempDir &d) {
                 writeFile(d / "a.txt", kContent);
                 writeFile(d / "A.txt", kContent);
             },
             "a.txt", "A.txt", Keeps::SameContent, unproven, goes},
            {"two files whose names differ in letter case only, the other way",
             [](const TempDir &d) {
                 writeFile(d / "a.txt", kContent);
                 writeFile(d / "A.txt", kContent);
             },
             "A.txt", "a.txt", Keeps::SameContent, unproven, goes},
            {"two files whose names differ in letter case only, in a subdirectory",
             [](const TempDir &d) {
                 ASSERT_EQ(mkdir((d / "sub").c_str(), 0755), 0);
                 // Names with a slash are checked by the other branch of the test below, which
                 // looks only at the name and its keeper.
                 writeFile(d / "sub/a.txt", kContent);
                 writeFile(d / "sub/A.txt", kContent);
             },
             "sub/a.txt", "sub/A.txt", Keeps::SameContent, unproven, goes},
            {"two files in directories whose names differ in letter case only",
             [](const TempDir &d) {
                 // "x" and "X" are two directories on this file system, so "x/a" and "X/a" are two
                 // files.
                 ASSERT_EQ(mkdir((d / "x").c_str(), 0755), 0);
                 ASSERT_EQ(mkdir((d / "X").c_str(), 0755), 0);
                 writeFile(d / "x/a", kContent);
                 writeFile(d / "X/a", kContent);
             },
             "x/a", "X/a", Keeps::SameContent, unproven, goes},
        };
        cases.insert(cases.end(), either.begin(), either.end());
    }
    // Where inode numbers tell, they alone prove a name's file kept; where
    // they do not, identical bytes are all that can be had.
    cases.push_back(
        {"a separate identical copy, the very file kept", copyPair, "old", "new", Keeps::SameFile, false, changed});
    // With numbers unproven, SameFile has only the bytes to go by, so a separate identical copy
    // goes.
    cases.push_back({"a separate identical copy, the very file kept, numbers unproven", copyPair, "old", "new",
                     Keeps::SameFile, true, goes});
    // The one link of the file shows that it has no other name.
    cases.push_back({"the name as its own keeper, spelt another way",
                     [](const TempDir &d) { writeFile(d / "old", kContent); }, "old", "./old", Keeps::SameContent,
                     false, changed});
    return cases;
}

TEST(LastNameTest, NameGoesOnlyWhileItsKeeperHoldsItsFileOrContent)
{
    for (const RemovalCase &c : removalCases()) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(c.identityUnproven ? "numbers unproven" : "numbers tell");
        TempDir dir;
        c.make(dir);
        // The snapshot is taken before the removal; on success only the name is taken out of it.
        std::map<std::string, std::string> expected = contentsOf(dir);
        Removal removal;
        removal.keeps = c.keeps;
        removal.identityUnproven = c.identityUnproven;

        const std::error_code ec = removeRedundantName(dir / c.name, dir / c.keeper, removal);

        EXPECT_EQ(ec, c.result) << ec.message();
        // A name without a slash lies directly in the directory, so the whole snapshot can be
        // compared.
        if (std::string(c.name).find('/') == std::string::npos) {
            if (!c.result)
                expected.erase(c.name);
            EXPECT_EQ(contentsOf(dir), expected);
        } else {
            // In a subdirectory: the name alone goes, its keeper stays as it was.
            EXPECT_EQ(access((dir / c.name).c_str(), F_OK) == 0, bool(c.result));
            // Every case with a slash writes kContent to its keeper.
            EXPECT_EQ(readFile(dir / c.keeper), kContent);
        }
    }
}

TEST(LastNameTest, RefusalsCarryTheirUserCodes)
{
    TempDir dir;
    writeFile(dir / "old", kContent);
    writeFile(dir / "new", "some CONTENT");
    ASSERT_EQ(symlink("old", (dir / "link").c_str()), 0);

    // A default Removal: different bytes give 1006, a symbolic link as the name or as the keeper
    // gives 5, a missing keeper gives 2, and none of the three files goes.
    EXPECT_EQ(windowsErrorCode(removeRedundantName(dir / "old", dir / "new", {})), 1006u);
    EXPECT_EQ(windowsErrorCode(removeRedundantName(dir / "link", dir / "new", {})), 5u);
    EXPECT_EQ(windowsErrorCode(removeRedundantName(dir / "old", dir / "link", {})), 5u);
    EXPECT_EQ(windowsErrorCode(removeRedundantName(dir / "old", dir / "missing", {})), 2u);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"link", "new", "old"}));
}

TEST(LastNameTest, NameGoesOnlyWithTheStampItWasExpectedToHave)
{
    struct Case {
        const char *label;
        void (*change)(const TempDir &);
        bool identityUnproven;
        bool goes;
    };
    const Case cases[] = {
        {"unchanged", [](const TempDir &) {}, false, true},
        {"unchanged, numbers unproven", [](const TempDir &) {}, true, true},
        // The keeper would prove the new file redundant, but it is not the
        // file the caller meant.
        {"replaced by an identical copy",
         [](const TempDir &d) {
             // rename puts a new file, with another inode, at "old"; its bytes and size are those
             // of "new".
             writeFile(d / "spare", kContent);
             ASSERT_EQ(rename((d / "spare").c_str(), (d / "old").c_str()), 0);
         },
         false, false},
        {"written to and back to the same bytes",
         [](const TempDir &d) {
             // Written twice, ending at kContent: the size and bytes are as before, but the
             // modification time is no longer the one copyPair set.
             writeFile(d / "old", "SOME CONTENT");
             writeFile(d / "old", kContent);
         },
         true, false},
        {"appended to", [](const TempDir &d) { append(d / "old", "!"); }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        copyPair(dir);
        Removal removal;
        // The stamp the name is expected to have, taken before the change.
        removal.expected = stampOf(dir / "old");
        removal.identityUnproven = c.identityUnproven;
        ASSERT_TRUE(removal.expected);
        c.change(dir);
        // Read after the change, so a refusal can be shown to leave the name's bytes as they were.
        const std::string before = readFile(dir / "old");

        const std::error_code ec = removeRedundantName(dir / "old", dir / "new", removal);

        // Every refusal here is ChangedSince, since the keeper still holds the same bytes in all
        // the cases.
        EXPECT_EQ(ec, c.goes ? std::error_code() : std::error_code(FileError::ChangedSince)) << ec.message();
        const std::set<std::string> left = c.goes ? std::set<std::string>{"new"} : std::set<std::string>{"new", "old"};
        EXPECT_EQ(dir.names(), left);
        if (!c.goes) {
            EXPECT_EQ(readFile(dir / "old"), before);
        }
        // The keeper is never touched, whether the name goes or not.
        EXPECT_EQ(readFile(dir / "new"), kContent);
    }
}

// Acts from the fault seam, right before the last look at the name, as
// another program would between the comparison and the unlink.
struct Meanwhile : FaultHook {
    std::error_code beforeDelete(const std::string &path) override
    {
        // Every path the delete asks about is recorded, so a test can check that the seam was
        // reached once, or not at all.
        asked.push_back(path);
        // An error from act refuses the delete and is what the removal returns.
        return act ? act(path) : std::error_code();
    }
    std::function<std::error_code(const std::string &)> act;
    std::vector<std::string> asked;
};

TEST(LastNameTest, ChangeBetweenComparisonAndUnlinkKeepsTheName)
{
    struct Case {
        const char *label;
        std::error_code (*act)(const TempDir &, const std::string &path);
        std::error_code result;
        const char *oldAfter; // null: removed
        // null: not read afterwards.
        const char *newAfter;
    };
    const Case cases[] = {
        {"nothing",
         [](const TempDir &, const std::string &) { return std::error_code(); },
         {},
         nullptr,
         "some content"},
        // A save to the name, through the path the seam is given.
        {"the name saved to",
         [](const TempDir &, const std::string &path) {
             // The save goes through the path the seam is given, which is the name's own.
             append(path, " saved");
             return std::error_code();
         },
         FileError::ChangedSince, "some content saved", "some content"},
        {"the name rewritten, same size",
         [](const TempDir &, const std::string &path) {
             // "SOME CONTENT" has kContent's length, so the size stays and only the bytes and
             // times move.
             writeFile(path, "SOME CONTENT");
             return std::error_code();
         },
         FileError::ChangedSince, "SOME CONTENT", "some content"},
        {"the keeper rewritten, same size",
         [](const TempDir &d, const std::string &) {
             // Other bytes of the same length, 12, so only the keeper's bytes or times tell the
             // difference.
             writeFile(d / "new", "other bytes!");
             return std::error_code();
         },
         FileError::ChangedSince, "some content", "other bytes!"},
        {"the keeper appended to",
         [](const TempDir &d, const std::string &) {
             append(d / "new", "!");
             return std::error_code();
         },
         FileError::ChangedSince, "some content", "some content!"},
        {"the keeper removed",
         [](const TempDir &d, const std::string &) {
             // A keeper gone after the comparison gives ENOENT, and the name stays.
             EXPECT_EQ(unlink((d / "new").c_str()), 0);
             return std::error_code();
         },
         errnoCode(ENOENT), "some content", nullptr},
        {"the keeper replaced by a symbolic link to the name",
         [](const TempDir &d, const std::string &) {
             EXPECT_EQ(unlink((d / "new").c_str()), 0);
             // The keeper is now a link to the name, so reading it would give the name's own
             // bytes; it must count as changed.
             EXPECT_EQ(symlink("old", (d / "new").c_str()), 0);
             return std::error_code();
         },
         FileError::ChangedSince, "some content", nullptr},
        {"the delete refused", [](const TempDir &, const std::string &) { return errnoCode(EBUSY); }, errnoCode(EBUSY),
         "some content", "some content"},
    };
    // Every case runs with inode numbers proven and unproven and expects the same outcome both
    // times.
    for (const bool unproven : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(unproven ? "numbers unproven" : "numbers tell");
            TempDir dir;
            copyPair(dir);
            Meanwhile meanwhile;
            // Captures dir and c by reference; both outlive the removal within this iteration.
            meanwhile.act = [&](const std::string &path) { return c.act(dir, path); };
            HookScope guard(&meanwhile);
            Removal removal;
            removal.identityUnproven = unproven;

            const std::error_code ec = removeRedundantName(dir / "old", dir / "new", removal);

            EXPECT_EQ(ec, c.result) << ec.message();
            // The seam is reached exactly once, with the name's full path, whether the delete goes
            // ahead or not.
            EXPECT_EQ(meanwhile.asked, std::vector<std::string>{dir / "old"});
            EXPECT_EQ(access((dir / "old").c_str(), F_OK) == 0, c.oldAfter != nullptr);
            if (c.oldAfter) {
                EXPECT_EQ(readFile(dir / "old"), c.oldAfter);
            }
            if (c.newAfter) {
                EXPECT_EQ(readFile(dir / "new"), c.newAfter);
            }
        }
}

TEST(LastNameTest, RefusedBeforeTheComparisonTheSeamIsNotAsked)
{
    TempDir dir;
    writeFile(dir / "old", kContent);
    // Different bytes of the same size: refused by the comparison, before any delete is tried.
    writeFile(dir / "new", "some CONTENT");
    Meanwhile meanwhile;
    HookScope guard(&meanwhile);

    EXPECT_EQ(removeRedundantName(dir / "old", dir / "new", {}), FileError::ChangedSince);
    // The seam is asked only once the comparison has passed.
    EXPECT_TRUE(meanwhile.asked.empty());
}

TEST(LastNameTest, KeeperHeldOpenIsReadWithoutMovingItsPosition)
{
    struct Case {
        const char *label;
        void (*make)(const TempDir &); // "temp" beside "source" (kContent)
        Keeps keeps;
        std::error_code result;
    };
    const Case cases[] = {
        {"the beginning of the file",
         [](const TempDir &d) { writeFile(d / "temp", "some co"); },
         Keeps::ContentPrefix,
         {}},
        {"an empty file", [](const TempDir &d) { writeFile(d / "temp", ""); }, Keeps::ContentPrefix, {}},
        {"other bytes", [](const TempDir &d) { writeFile(d / "temp", "SOME CO"); }, Keeps::ContentPrefix,
         FileError::ChangedSince},
        {"more than the file", [](const TempDir &d) { writeFile(d / "temp", kContent + "!"); }, Keeps::ContentPrefix,
         FileError::ChangedSince},
        {"the beginning, where the whole content is asked for",
         [](const TempDir &d) { writeFile(d / "temp", "some co"); }, Keeps::SameContent, FileError::ChangedSince},
        {"a symbolic link to the file", [](const TempDir &d) { ASSERT_EQ(symlink("source", (d / "temp").c_str()), 0); },
         Keeps::ContentPrefix, FileError::NotRegularFile},
        {"another name of the file",
         [](const TempDir &d) { ASSERT_EQ(link((d / "source").c_str(), (d / "temp").c_str()), 0); },
         Keeps::ContentPrefix,
         {}},
    };
    // Each case runs by path with AT_FDCWD and by name in the open directory.
    for (const bool relative : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(relative ? "by name in an open directory" : "by path");
            TempDir dir;
            writeFile(dir / "source", kContent);
            c.make(dir);
            std::map<std::string, std::string> expected = contentsOf(dir);
            const Directory directory = openDirectory(dir);
            // The keeper is the open descriptor of "source", not a name.
            posix::Fd keeper(open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_TRUE(keeper.ok());
            char read4[4];
            // Four bytes are read first, so the descriptor's position is 4 when the removal
            // starts.
            ASSERT_EQ(read(keeper.get(), read4, sizeof read4), 4);
            Meanwhile meanwhile;
            HookScope guard(&meanwhile);

            // "seam path" is only what the seam is told; the entry removed is "temp", by name in
            // the open directory or by path.
            const std::error_code ec =
                relative ? removeRedundantNameAt(directory.fd(), "temp", keeper.get(), keeping(c.keeps), "seam path")
                         : removeRedundantNameAt(AT_FDCWD, dir / "temp", keeper.get(), keeping(c.keeps), "seam path");

            EXPECT_EQ(ec, c.result) << ec.message();
            if (!c.result)
                expected.erase("temp");
            // The keeper "source" stays as it was; on success only "temp" is gone.
            EXPECT_EQ(contentsOf(dir), expected);
            // The copy reading from the descriptor goes on where it was.
            EXPECT_EQ(lseek(keeper.get(), 0, SEEK_CUR), 4);
            char rest[64];
            // The rest after four bytes is kContent.substr(4), " content".
            const ssize_t n = read(keeper.get(), rest, sizeof rest);
            EXPECT_EQ(std::string(rest, n > 0 ? std::size_t(n) : 0), kContent.substr(4));
            if (!c.result) {
                // On success the seam was given the path passed in, not the real one.
                EXPECT_EQ(meanwhile.asked, std::vector<std::string>{"seam path"});
            }
        }
}

TEST(LastNameTest, FileHeldOpenDoesNotKeepItsOnlyName)
{
    TempDir dir;
    writeFile(dir / "source", kContent);
    posix::Fd keeper(open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(keeper.ok());

    // The name is "source" itself, the only name of the descriptor's file, so with ContentPrefix
    // it would match its own bytes; instead it is refused and kept.
    const std::error_code ec =
        removeRedundantNameAt(AT_FDCWD, dir / "source", keeper.get(), keeping(Keeps::ContentPrefix), dir / "source");

    EXPECT_EQ(ec, FileError::ChangedSince);
    EXPECT_EQ(readFile(dir / "source"), kContent);
}

struct OldNameCase {
    const char *label;
    void (*make)(const TempDir &);   // "old", and "new" made of it
    void (*change)(const TempDir &); // after both stamps are taken
    std::error_code result;          // none: the old name goes
};

// A change that does nothing, for the cases that test the stamps as they were taken.
void nothing(const TempDir &)
{
}

std::vector<OldNameCase> oldNameCases()
{
    const std::error_code goes, changed = FileError::ChangedSince;
    return {
        {"a copy", copyPair, nothing, goes},
        {"a link", linkPair, nothing, goes},
        {"the new name replaced by an identical file", copyPair,
         [](const TempDir &d) {
             // The same bytes put at "new" by rename: another inode than the one in the stamp
             // taken for it.
             writeFile(d / "spare", kContent);
             ASSERT_EQ(rename((d / "spare").c_str(), (d / "new").c_str()), 0);
         },
         changed},
        {"the new name written to", copyPair, [](const TempDir &d) { append(d / "new", " saved"); }, changed},
        {"the new name rewritten, same size", copyPair, [](const TempDir &d) { writeFile(d / "new", "SOME CONTENT"); },
         changed},
        {"the new name removed", copyPair, [](const TempDir &d) { ASSERT_EQ(unlink((d / "new").c_str()), 0); },
         changed},
        {"the new name replaced by a symbolic link to the old", copyPair,
         [](const TempDir &d) {
             // A new name removed or replaced since its stamp gives ChangedSince, not ENOENT; only
             // the old name being gone gives ENOENT.
             ASSERT_EQ(unlink((d / "new").c_str()), 0);
             ASSERT_EQ(symlink("old", (d / "new").c_str()), 0);
         },
         changed},
        {"the old name written to", copyPair, [](const TempDir &d) { append(d / "old", " saved"); }, changed},
        {"the old name rewritten, same size", copyPair, [](const TempDir &d) { writeFile(d / "old", "SOME CONTENT"); },
         changed},
        {"the old file written to through its link", linkPair, [](const TempDir &d) { append(d / "new", " saved"); },
         changed},
        {"the old name replaced by an identical file", copyPair,
         [](const TempDir &d) {
             writeFile(d / "spare", kContent);
             ASSERT_EQ(rename((d / "spare").c_str(), (d / "old").c_str()), 0);
         },
         changed},
        {"the old name gone", copyPair, [](const TempDir &d) { ASSERT_EQ(unlink((d / "old").c_str()), 0); },
         errnoCode(ENOENT)},
        {"a symbolic link at the old name",
         [](const TempDir &d) {
             writeFile(d / "target", kContent);
             // The old name is a link from the start, so both stamps are taken of the link itself,
             // and NotRegularFile refuses it.
             ASSERT_EQ(symlink("target", (d / "old").c_str()), 0);
             writeFile(d / "new", kContent);
         },
         nothing, FileError::NotRegularFile},
        {"an old file without its owner's write permission",
         [](const TempDir &d) {
             copyPair(d);
             // Owner write permission is taken from "old" after copyPair; both stamps are taken
             // after that, so only the permission refuses.
             ASSERT_EQ(chmod((d / "old").c_str(), 0444), 0);
         },
         nothing, FileError::ReadOnlyFile},
    };
}

TEST(LastNameTest, OldNameGoesOnlyWhileBothNamesAreWhatTheRunLeft)
{
    // Every case runs with inode numbers proven and unproven; both give the same result here.
    for (const bool unproven : {false, true})
        for (const OldNameCase &c : oldNameCases()) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(unproven ? "numbers unproven" : "numbers tell");
            TempDir dir;
            c.make(dir);
            const Directory directory = openDirectory(dir);
            // Both stamps are taken by name in the opened directory, before the change.
            const std::optional<FileStamp> oldStamp = stampOf(directory, "old"), made = stampOf(directory, "new");
            ASSERT_TRUE(oldStamp && made);
            c.change(dir);
            // The snapshot is taken after the change, so only the old name's removal is compared.
            std::map<std::string, std::string> expected = contentsOf(dir);
            Meanwhile meanwhile;
            HookScope guard(&meanwhile);

            const std::error_code ec = deleteOldName(directory, "old", *oldStamp, "new", *made, unproven);

            EXPECT_EQ(ec, c.result) << ec.message();
            if (!c.result)
                expected.erase("old");
            EXPECT_EQ(contentsOf(dir), expected);
        }
}

TEST(LastNameTest, OldNameRefusalsCarryTheirUserCodes)
{
    for (const OldNameCase &c : oldNameCases()) {
        // Cases where the old name goes have no code to check.
        if (!c.result)
            continue;
        SCOPED_TRACE(c.label);
        TempDir dir;
        c.make(dir);
        const Directory directory = openDirectory(dir);
        const FileStamp oldStamp = *stampOf(directory, "old"), made = *stampOf(directory, "new");
        c.change(dir);

        const std::uint32_t code = windowsErrorCode(deleteOldName(directory, "old", oldStamp, "new", made, false));

        // ChangedSince gives 1006, ENOENT gives 2, and the other two refusals, NotRegularFile and
        // ReadOnlyFile, give 5.
        EXPECT_EQ(code, c.result == FileError::ChangedSince ? 1006u : c.result == errnoCode(ENOENT) ? 2u : 5u);
    }
}

TEST(LastNameTest, OldNameSavedToAfterTheNewNameWasLookedAtStays)
{
    TempDir dir;
    copyPair(dir);
    const Directory directory = openDirectory(dir);
    const FileStamp oldStamp = *stampOf(directory, "old"), made = *stampOf(directory, "new");
    Meanwhile meanwhile;
    // The seam appends to "old" after both stamps matched and the comparison passed.
    meanwhile.act = [](const std::string &path) {
        append(path, " saved");
        return std::error_code();
    };
    HookScope guard(&meanwhile);

    const std::error_code ec = deleteOldName(directory, "old", oldStamp, "new", made, false);

    // The old name is looked at again after the seam, so the save is caught and the name is kept
    // with its new bytes.
    EXPECT_EQ(ec, FileError::ChangedSince);
    EXPECT_EQ(meanwhile.asked, std::vector<std::string>{dir / "old"});
    EXPECT_EQ(readFile(dir / "old"), kContent + " saved");
    EXPECT_EQ(readFile(dir / "new"), kContent);
}

TEST(LastNameTest, UnprovenNumbersAreLeftOutOfTheOldNamesStamps)
{
    struct Case {
        const char *label;
        void (*alter)(FileStamp &);
        bool unproven;
        bool goes;
    };
    const Case cases[] = {
        {"another inode number", [](FileStamp &s) { ++s.identity.inode; }, false, false},
        {"another inode number, numbers unproven", [](FileStamp &s) { ++s.identity.inode; }, true, true},
        {"another device, numbers unproven", [](FileStamp &s) { ++s.identity.device; }, true, false},
        {"another size, numbers unproven", [](FileStamp &s) { ++s.size; }, true, false},
    };
    for (const bool alterOld : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(alterOld ? "the old name's stamp" : "the new name's stamp");
            TempDir dir;
            copyPair(dir);
            const Directory directory = openDirectory(dir);
            FileStamp oldStamp = *stampOf(directory, "old"), made = *stampOf(directory, "new");
            // Only one stamp is altered, the old name's or the new name's, by one in one field.
            c.alter(alterOld ? oldStamp : made);

            const std::error_code ec = deleteOldName(directory, "old", oldStamp, "new", made, c.unproven);

            // A bumped inode number lets the name go only when unproven; device and size are
            // compared even then.
            EXPECT_EQ(ec, c.goes ? std::error_code() : std::error_code(FileError::ChangedSince));
            const std::set<std::string> left =
                c.goes ? std::set<std::string>{"new"} : std::set<std::string>{"new", "old"};
            EXPECT_EQ(dir.names(), left);
        }
}

TEST(LastNameTest, SameStampLeavesOutTheInodeNumberOnlyWhenUnproven)
{
    FileStamp base;
    // Distinct values in every field, so each case moves exactly one field by one.
    base.identity = {11, 22};
    base.size = 33;
    base.modifiedSeconds = 44;
    base.modifiedNanoseconds = 55;
    base.changedSeconds = 66;
    base.changedNanoseconds = 77;
    struct Case {
        const char *label;
        void (*alter)(FileStamp &);
        bool proven, unproven;
    };
    const Case cases[] = {
        {"the same", [](FileStamp &) {}, true, true},
        {"inode number", [](FileStamp &s) { s.identity.inode = 23; }, false, true},
        {"device", [](FileStamp &s) { s.identity.device = 12; }, false, false},
        {"size", [](FileStamp &s) { s.size = 34; }, false, false},
        {"modification seconds", [](FileStamp &s) { s.modifiedSeconds = 45; }, false, false},
        {"modification nanoseconds", [](FileStamp &s) { s.modifiedNanoseconds = 56; }, false, false},
        {"change seconds", [](FileStamp &s) { s.changedSeconds = 67; }, false, false},
        {"change nanoseconds", [](FileStamp &s) { s.changedNanoseconds = 78; }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FileStamp other = base;
        c.alter(other);
        EXPECT_EQ(sameStamp(other, base, false), c.proven);
        EXPECT_EQ(sameStamp(other, base, true), c.unproven);
        // Comparing the other way round gives the same answer.
        EXPECT_EQ(sameStamp(base, other, true), c.unproven);
    }
}

TEST(LastNameTest, IdentitiesAreProvableOnAnOrdinaryFileSystem)
{
    TempDir dir;
    EXPECT_TRUE(identitiesProvable(dir.path()));
    // A path below a missing directory still gets an answer, and here it is true.
    EXPECT_TRUE(identitiesProvable(dir / "missing/below"));
}

TEST(LastNameTest, IdentitiesAreUnprovableThroughAFuseMount)
{
    // Skipped, with the reason, where no sshfs mount can be made.
    SshfsMount share;
    if (!share.ready())
        GTEST_SKIP() << share.whyNot();
    // Numbers through the FUSE mount are unprovable; the directory it serves is provable.
    EXPECT_FALSE(identitiesProvable(share.mounted()));
    EXPECT_TRUE(identitiesProvable(share.served()));

    // There a file's number proves nothing: one entry spelt two ways, or
    // held open, must still never count as its own keeper.
    writeFile(share.served() + "/x", "only copy");
    Removal removal;
    removal.identityUnproven = true;
    // Two spellings of the same entry x: one through "/./", the other through the parent and the
    // mount's own last component.
    for (const std::string &keeper :
         {share.mounted() + "/./x",
          share.mounted() + "/../" + share.mounted().substr(share.mounted().rfind('/') + 1) + "/x"}) {
        SCOPED_TRACE(keeper);
        // The removal returns an error, and x keeps its only copy, read back through the served
        // directory.
        EXPECT_TRUE(removeRedundantName(share.mounted() + "/x", keeper, removal));
        EXPECT_EQ(readFile(share.served() + "/x"), "only copy");
    }
    // A descriptor opened through the mount, on x's only name.
    const int open = ::open((share.mounted() + "/x").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(open, 0);
    removal.keeps = Keeps::ContentPrefix;
    // A descriptor on x checked against x itself, with ContentPrefix: refused, as for the
    // held-open file above.
    EXPECT_TRUE(removeRedundantNameAt(AT_FDCWD, share.mounted() + "/x", open, removal, share.mounted() + "/x"));
    ::close(open);
    EXPECT_EQ(readFile(share.served() + "/x"), "only copy");
}

} // namespace
