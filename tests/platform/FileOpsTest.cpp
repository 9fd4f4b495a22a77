#include "platform/CopyFile.h"
#include "platform/FileOps.h"

#include "platform/FaultHook.h"
#include "platform/Path.h"

#include "FileSystemHooks.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace platform;
using filesystemhooks::copyFile;
using filesystemhooks::errnoCode;
using filesystemhooks::HookGuard;

namespace {

// Every call fails before it acts.
struct Refuse : FaultHook {
    std::error_code beforeCopy(const std::string &, const std::string &) override { return errnoCode(EACCES); }
    std::error_code beforeSync(const std::string &) override { return errnoCode(EIO); }
};

TEST(FaultHookTest, FailsCopyAndSyncBeforeTheyAct)
{
    TempDir dir;
    writeFile(dir / "old", "content");
    Refuse hook;
    HookGuard guard(&hook);

    EXPECT_EQ(copyFile(dir / "old", dir / "new", CopyOptions{}), errnoCode(EACCES));
    EXPECT_EQ(syncDirectory(dir.path()), errnoCode(EIO));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old"}));
}

TEST(SyncDirectoryTest, SyncsAnExistingDirectoryOnly)
{
    TempDir dir;
    EXPECT_FALSE(syncDirectory(dir.path()));
    EXPECT_EQ(syncDirectory(dir / "missing"), errnoCode(ENOENT));
}

// A rename that never replaces: by renameat2 where the file system has it,
// else by a link and the removal of the old name; where it has neither,
// nothing is done.
TEST(RenameNoReplaceTest, RenamesOnlyToAFreeName)
{
    using filesystemhooks::Way;
    for (const Way way : {Way::RenameNoReplace, Way::LinkTemporary, Way::InPlace}) {
        SCOPED_TRACE(filesystemhooks::wayName(way));
        filesystemhooks::Forced forced(way);
        HookGuard guard(&forced);
        TempDir dir;
        writeFile(dir / "a", "one");
        writeFile(dir / "taken", "two");
        const bool possible = way != Way::InPlace;
        const std::error_code impossible = std::make_error_code(std::errc::operation_not_supported);

        EXPECT_EQ(renameNoReplace(dir / "a", dir / "taken"), possible ? errnoCode(EEXIST) : impossible);
        EXPECT_EQ(readFile(dir / "a"), "one");
        EXPECT_EQ(readFile(dir / "taken"), "two");

        const std::error_code ec = renameNoReplace(dir / "a", dir / "b");
        EXPECT_EQ(ec, possible ? std::error_code() : impossible);
        EXPECT_EQ(dir.names(), possible ? (std::set<std::string>{"b", "taken"}) : (std::set<std::string>{"a", "taken"}));
        EXPECT_EQ(readFile(dir / (possible ? "b" : "a")), "one");
    }
}

} // namespace
