#include "platform/CopyFile.h"
#include "platform/FileOps.h"

#include "platform/FaultHook.h"
#include "platform/FileError.h"
#include "platform/Path.h"

#include "FileSystemHooks.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

using namespace platform;
using filesystemhooks::copyFile;
using filesystemhooks::errnoCode;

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
    HookScope guard(&hook);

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
TEST(MoveNoReplaceTest, MovesOnlyToAFreeName)
{
    using filesystemhooks::Way;
    for (const Way way : {Way::RenameNoReplace, Way::LinkTemporary, Way::InPlace}) {
        SCOPED_TRACE(filesystemhooks::wayName(way));
        filesystemhooks::Forced forced(way);
        HookScope guard(&forced);
        TempDir dir;
        writeFile(dir / "a", "one");
        writeFile(dir / "taken", "two");
        const bool possible = way != Way::InPlace;
        const std::error_code impossible = std::make_error_code(std::errc::operation_not_supported);

        EXPECT_EQ(moveNoReplace(dir / "a", dir / "taken"), possible ? errnoCode(EEXIST) : impossible);
        EXPECT_EQ(readFile(dir / "a"), "one");
        EXPECT_EQ(readFile(dir / "taken"), "two");

        const std::error_code ec = moveNoReplace(dir / "a", dir / "b");
        EXPECT_EQ(ec, possible ? std::error_code() : impossible);
        EXPECT_EQ(dir.names(),
                  possible ? (std::set<std::string>{"b", "taken"}) : (std::set<std::string>{"a", "taken"}));
        EXPECT_EQ(readFile(dir / (possible ? "b" : "a")), "one");
    }
}

// Where the rename is a link and the removal of the old name, a file that
// another program puts at the old name in between is not removed with it:
// the old name keeps that file, the new one the file renamed.
TEST(MoveNoReplaceTest, FilePutAtTheOldNameMeanwhileStays)
{
    struct ReplacedMeanwhile : filesystemhooks::Forced {
        ReplacedMeanwhile() : Forced(filesystemhooks::Way::LinkTemporary) {}
        std::error_code beforeDelete(const std::string &path) override
        {
            const std::string other = path + ".saved";
            writeFile(other, "saved by another program");
            EXPECT_EQ(::rename(other.c_str(), path.c_str()), 0);
            return {};
        }
    };
    TempDir dir;
    writeFile(dir / "a", "one");
    ReplacedMeanwhile hook;
    HookScope guard(&hook);

    EXPECT_EQ(moveNoReplace(dir / "a", dir / "b"), std::error_code(FileError::ChangedSince));
    EXPECT_EQ(readFile(dir / "a"), "saved by another program");
    EXPECT_EQ(readFile(dir / "b"), "one");
}

} // namespace
