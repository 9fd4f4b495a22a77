#pragma once

#include "HookScope.h"
#include "platform/CopyFile.h"
#include "platform/Directory.h"
#include "platform/FaultHook.h"
#include "platform/FileError.h"
#include "platform/HardLink.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

// Fault seams shared by the tests of the file primitives.
namespace filesystemhooks {

// The ways a copy that must not replace anything can give its file the new
// name, each taken alone by hiding what the file system has beyond it.
enum class Way {
    Unnamed,         // a file without a name, then linked
    RenameNoReplace, // the temporary name, renamed with RENAME_NOREPLACE
    LinkTemporary,   // the temporary name, linked, then removed
    InPlace,         // the new name itself, created exclusively (FAT, exFAT)
};

inline const char *wayName(Way way)
{
    switch (way) {
    case Way::Unnamed:
        return "unnamed file";
    case Way::RenameNoReplace:
        return "rename without replace";
    case Way::LinkTemporary:
        return "link of the temporary name";
    case Way::InPlace:
        return "in place";
    }
    return "?";
}

constexpr Way kAllWays[] = {Way::Unnamed, Way::RenameNoReplace, Way::LinkTemporary, Way::InPlace};

// Forces one way, and lets a test act in the middle of a copy: `whileWriting`
// runs after the first block of the copy is written, before it gets its name.
struct Forced : platform::FaultHook {
    explicit Forced(Way way) : way(way) {}
    bool unnamedTemporaryFiles() override { return way == Way::Unnamed; }
    bool renameNoReplace() override { return way == Way::RenameNoReplace; }
    bool hardLinks() override { return way == Way::LinkTemporary; }
    std::error_code afterWrite(std::uint64_t bytes) override
    {
        if (whileWriting && !done) {
            done = true;
            whileWriting();
        }
        return failWrite ? failWrite : FaultHook::afterWrite(bytes);
    }
    Way way;
    std::function<void()> whileWriting;
    bool done = false;
    std::error_code failWrite;
};

// The working directory, opened once: what the copy and the link between
// two paths below resolve against (absolute paths leave it aside).
inline const platform::Directory &workingDirectory()
{
    static const platform::Directory here = [] {
        std::error_code ec;
        platform::Directory opened = platform::Directory::open("", ec);
        EXPECT_FALSE(ec) << ec.message();
        return opened;
    }();
    return here;
}

// The copy and the link of the run, given two paths: most cases need no
// directory of their own.
inline std::error_code copyFile(const std::string &from, const std::string &to,
                                const platform::CopyOptions &options = {})
{
    return platform::copyFile(workingDirectory(), from, workingDirectory(), to, options);
}

inline platform::LinkResult linkFile(const std::string &from, const std::string &to)
{
    return platform::linkFile(workingDirectory(), from, workingDirectory(), to);
}

constexpr std::size_t MiB = 1 << 20;

// `size` bytes that differ from block to block, so that a copy that puts a
// block in the wrong place is seen.
inline std::string pattern(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    return s;
}

// The entry itself (a symbolic link not followed); a failed look fails the test.
inline struct stat lstatOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

inline std::error_code errnoCode(int e)
{
    return {e, std::generic_category()};
}

// The entries that may already stand at a new name, each with what a
// creation that never replaces must answer there (the old file is "old").
struct TakenName {
    const char *label;
    void (*make)(const TempDir &);
    const char *to;
    std::error_code error;
    std::uint32_t code;
};

inline std::vector<TakenName> takenNames()
{
    using platform::FileError;
    return {
        {"file", [](const TempDir &d) { writeFile(d / "taken", "kept"); }, "taken", errnoCode(EEXIST), 80},
        {"read-only file",
         [](const TempDir &d) {
             writeFile(d / "taken", "kept");
             ASSERT_EQ(chmod((d / "taken").c_str(), 0444), 0);
         },
         "taken", errnoCode(EEXIST), 80},
        {"symbolic link to another file",
         [](const TempDir &d) {
             writeFile(d / "target", "kept");
             ASSERT_EQ(symlink("target", (d / "taken").c_str()), 0);
         },
         "taken", errnoCode(EEXIST), 80},
        {"dangling symbolic link", [](const TempDir &d) { ASSERT_EQ(symlink("nowhere", (d / "taken").c_str()), 0); },
         "taken", errnoCode(EEXIST), 80},
        {"directory", [](const TempDir &d) { ASSERT_EQ(mkdir((d / "taken").c_str(), 0755), 0); }, "taken",
         errnoCode(EEXIST), 80},
        {"the old file itself", [](const TempDir &) {}, "old", FileError::SameFile, 32},
        {"a hard link to it", [](const TempDir &d) { ASSERT_EQ(link((d / "old").c_str(), (d / "taken").c_str()), 0); },
         "taken", FileError::SameFile, 32},
        {"a symbolic link to it", [](const TempDir &d) { ASSERT_EQ(symlink("old", (d / "taken").c_str()), 0); },
         "taken", FileError::SameFile, 32},
    };
}

} // namespace filesystemhooks
