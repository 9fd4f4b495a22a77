#include "platform/FileOps.h"

#include "platform/FaultHook.h"
#include "platform/Path.h"

#include "FileSystemHooks.h"
#include "TempDir.h"
#include "WorkingDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using filesystemhooks::MiB;
using filesystemhooks::pattern;
using filesystemhooks::lstatOf;

namespace {

void setTimes(const std::string &path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds - 1000, 0}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::error_code errnoCode(int e)
{
    return {e, std::generic_category()};
}

// A copy that waits on a FIFO would hang the test run for good; the alarm
// kills it instead, which fails the run.
class Watchdog {
public:
    Watchdog() { alarm(60); }
    ~Watchdog() { alarm(0); }
};

class HookGuard {
public:
    explicit HookGuard(FaultHook *hook) { setFaultHook(hook); }
    ~HookGuard() { setFaultHook(nullptr); }
};

// Chooses how copies write: through an unnamed file (where the file system
// has them) or under the temporary name, as where it has none.
struct TempKind : FaultHook {
    explicit TempKind(bool unnamed) : unnamed(unnamed) {}
    bool unnamedTemporaryFiles() override { return unnamed; }
    bool unnamed;
};

const char *kindName(bool unnamed)
{
    return unnamed ? "unnamed temporary file" : "named temporary file";
}

TEST(CopyFileTest, CopiesContentPermissionsAndTimes)
{
    for (bool unnamed : {true, false})
    for (Flush flush : {Flush::Lazy, Flush::Start})
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, MiB + 3, 3 * MiB + 1}) {
        SCOPED_TRACE(kindName(unnamed));
        SCOPED_TRACE(flush == Flush::Start ? "write-back started" : "write-back left to the system");
        SCOPED_TRACE(size);
        TempKind kind(unnamed);
        HookGuard guard(&kind);
        TempDir dir;
        const std::string content = pattern(size);
        writeFile(dir / "old", content);
        ASSERT_EQ(chmod((dir / "old").c_str(), 0751), 0);
        setTimes(dir / "old", 1200000000, 123456789);

        ASSERT_FALSE(copyFile(dir / "old", dir / "new", flush));

        EXPECT_EQ(readFile(dir / "new"), content);
        const struct stat st = lstatOf(dir / "new");
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
    }
}

TEST(CopyFileTest, CopiesFilesThatReportNoSize)
{
    // Files under /proc claim a size of 0 yet have content.
    TempDir dir;
    const std::string expected = readFile("/proc/version");
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(copyFile("/proc/version", dir / "version"));
    EXPECT_EQ(readFile(dir / "version"), expected);
}

TEST(CopyFileTest, ReplacesAnExistingFile)
{
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(kindName(unnamed));
        TempKind kind(unnamed);
        HookGuard guard(&kind);
        TempDir dir;
        writeFile(dir / "old", "new content");
        writeFile(dir / "new", "previous content that is longer");
        ASSERT_EQ(chmod((dir / "new").c_str(), 0600), 0);
        ASSERT_EQ(chmod((dir / "old").c_str(), 0444), 0);

        ASSERT_FALSE(copyFile(dir / "old", dir / "new"));

        EXPECT_EQ(readFile(dir / "new"), "new content");
        EXPECT_EQ(lstatOf(dir / "new").st_mode & 07777, 0444u);
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
    }
}

// The caller is asked about an existing entry at the new name, and only
// then; refused, the copy leaves everything as it was.
TEST(CopyFileTest, ReplaceCheckDecidesOverAnExistingEntry)
{
    TempDir dir;
    writeFile(dir / "old", "new content");
    writeFile(dir / "taken", "kept content");
    const ino_t takenInode = lstatOf(dir / "taken").st_ino;
    std::vector<ino_t> asked;
    const auto refuse = [&](const FileIdentity &entry) {
        asked.push_back(ino_t(entry.inode));
        return false;
    };

    EXPECT_EQ(copyFile(dir / "old", dir / "taken", Flush::Lazy, refuse), make_error_code(FileError::TargetKept));
    EXPECT_EQ(asked, std::vector<ino_t>{takenInode});
    EXPECT_EQ(readFile(dir / "taken"), "kept content");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "taken"}));

    ASSERT_FALSE(copyFile(dir / "old", dir / "free", Flush::Lazy, refuse));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(readFile(dir / "free"), "new content");

    ASSERT_FALSE(copyFile(dir / "old", dir / "taken", Flush::Lazy, [](const FileIdentity &) { return true; }));
    EXPECT_EQ(readFile(dir / "taken"), "new content");
}

TEST(CopyFileTest, ResolvesRelativeNamesAgainstTheWorkingDirectory)
{
    TempDir dir;
    writeFile(dir / "old", "content");
    WorkingDirectory restore;
    ASSERT_FALSE(setCurrentDirectory(dir.path()));

    ASSERT_FALSE(copyFile("old", "new"));

    EXPECT_EQ(readFile(dir / "new"), "content");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
}

TEST(CopyFileTest, SymbolicLinkAtTheNewNameIsReplacedNotFollowed)
{
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(kindName(unnamed));
        TempKind kind(unnamed);
        HookGuard guard(&kind);
        TempDir dir, outside;
        writeFile(dir / "old", "content");
        // Read-only, too: the link, not the file it leads to, is what gets replaced.
        writeFile(outside / "victim", "keep me");
        ASSERT_EQ(chmod((outside / "victim").c_str(), 0444), 0);
        ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / "new").c_str()), 0);

        ASSERT_FALSE(copyFile(dir / "old", dir / "new"));

        EXPECT_TRUE(S_ISREG(lstatOf(dir / "new").st_mode));
        EXPECT_EQ(readFile(dir / "new"), "content");
        EXPECT_EQ(readFile(outside / "victim"), "keep me");
        EXPECT_EQ(outside.names(), (std::set<std::string>{"victim"}));
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
    }
}

// A link planted at the temporary name is removed, never written through.
TEST(CopyFileTest, SymbolicLinkAtTheTemporaryNameIsNotFollowed)
{
    for (bool unnamed : {true, false})
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(kindName(unnamed));
        SCOPED_TRACE(replacing ? "replacing a file" : "new file");
        TempKind kind(unnamed);
        HookGuard guard(&kind);
        TempDir dir, outside;
        writeFile(dir / "old", "content");
        if (replacing)
            writeFile(dir / "new", "previous");
        writeFile(outside / "victim", "keep me");
        ASSERT_EQ(symlink((outside / "victim").c_str(), (dir / copyTemporaryName("new")).c_str()), 0);

        ASSERT_FALSE(copyFile(dir / "old", dir / "new"));

        EXPECT_EQ(readFile(dir / "new"), "content");
        EXPECT_EQ(readFile(outside / "victim"), "keep me");
        EXPECT_EQ(outside.names(), (std::set<std::string>{"victim"}));
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
    }
}

TEST(CopyFileTest, SymbolicLinkAsSourceCopiesTheFile)
{
    TempDir dir;
    writeFile(dir / "real", "content");
    ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);

    ASSERT_FALSE(copyFile(dir / "link", dir / "copy"));

    EXPECT_TRUE(S_ISREG(lstatOf(dir / "copy").st_mode));
    EXPECT_EQ(readFile(dir / "copy"), "content");
}

TEST(CopyFileTest, ReadOnlyFileOfTheNewNameIsNotReplaced)
{
    TempDir dir;
    writeFile(dir / "old", "content");
    writeFile(dir / "new", "read-only");
    ASSERT_EQ(chmod((dir / "new").c_str(), 0444), 0);

    const std::error_code ec = copyFile(dir / "old", dir / "new");

    EXPECT_EQ(ec, FileError::ReadOnlyTarget);
    EXPECT_EQ(windowsErrorCode(ec), 5u);
    EXPECT_EQ(readFile(dir / "new"), "read-only");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
}

TEST(CopyFileTest, CopyOntoTheFileItselfIsRefused)
{
    struct Case {
        const char *label;
        std::string (*to)(const TempDir &);
    } cases[] = {
        {"same name", [](const TempDir &d) { return d / "file"; }},
        {"other spelling", [](const TempDir &d) { return d.path() + "/./file"; }},
        {"hard link", [](const TempDir &d) { return d / "hard"; }},
        {"symbolic link", [](const TempDir &d) { return d / "soft"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeFile(dir / "file", "content");
        ASSERT_EQ(link((dir / "file").c_str(), (dir / "hard").c_str()), 0);
        ASSERT_EQ(symlink("file", (dir / "soft").c_str()), 0);
        const auto inode = lstatOf(dir / "file").st_ino;

        const std::error_code ec = copyFile(dir / "file", c.to(dir));

        EXPECT_EQ(ec, FileError::SameFile);
        EXPECT_EQ(windowsErrorCode(ec), 32u);
        EXPECT_EQ(readFile(dir / "file"), "content");
        EXPECT_EQ(lstatOf(dir / "file").st_ino, inode);
        EXPECT_EQ(lstatOf(dir / "hard").st_ino, inode);
        EXPECT_TRUE(S_ISLNK(lstatOf(dir / "soft").st_mode));
        EXPECT_EQ(dir.names(), (std::set<std::string>{"file", "hard", "soft"}));
    }
}

TEST(CopyFileTest, SourceThatIsNotARegularFileIsRefusedAtOnce)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const std::set<std::string> before = dir.names();

    Watchdog watchdog;
    for (const std::string &from : {dir / "directory", dir / "fifo", socketPath, std::string("/dev/null")}) {
        SCOPED_TRACE(from);
        const std::error_code ec = copyFile(from, dir / "new");
        EXPECT_EQ(ec, FileError::NotRegularFile);
        EXPECT_EQ(windowsErrorCode(ec), 5u);
        EXPECT_EQ(dir.names(), before);
    }
    close(sock);
}

TEST(CopyFileTest, MissingSource)
{
    TempDir dir;
    const std::error_code ec = copyFile(dir / "missing", dir / "new");
    EXPECT_EQ(ec, errnoCode(ENOENT));
    EXPECT_EQ(windowsErrorCode(ec), 2u);
    EXPECT_TRUE(dir.names().empty());
}

TEST(CopyFileTest, NewNameThatIsADirectoryIsRefused)
{
    TempDir dir;
    writeFile(dir / "old", "content");
    ASSERT_EQ(mkdir((dir / "new").c_str(), 0755), 0);
    writeFile(dir / "new/inside", "x");

    EXPECT_EQ(windowsErrorCode(copyFile(dir / "old", dir / "new")), 5u);
    EXPECT_EQ(readFile(dir / "new/inside"), "x");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
}

TEST(CopyFileTest, NameLengthLimit)
{
    TempDir dir;
    writeFile(dir / "old", "content");
    const std::string tooLong(NAME_MAX + 1, 'n');

    const std::error_code ec = copyFile(dir / "old", dir / tooLong);
    EXPECT_EQ(ec, errnoCode(ENAMETOOLONG));
    EXPECT_EQ(windowsErrorCode(ec), 206u);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old"}));

    // Long names up to the longest work, although the temporary file's name
    // cannot hold them; replacing a file goes through that name.
    for (bool unnamed : {true, false})
    for (bool replacing : {false, true})
    for (std::size_t length : {NAME_MAX - 20, NAME_MAX - 10, NAME_MAX}) {
        SCOPED_TRACE(kindName(unnamed));
        SCOPED_TRACE(replacing);
        SCOPED_TRACE(length);
        TempKind kind(unnamed);
        HookGuard guard(&kind);
        const std::string name(length, 'n');
        if (replacing)
            writeFile(dir / name, "previous");
        ASSERT_FALSE(copyFile(dir / "old", dir / name));
        EXPECT_EQ(readFile(dir / name), "content");
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", name}));
        ASSERT_EQ(unlink((dir / name).c_str()), 0);
    }
}

TEST(CopyTemporaryNameTest, DerivedFromTheNewNameAndNeverTooLong)
{
    EXPECT_EQ(copyTemporaryName("b.txt"), ".b.txt.namelot-tmp");
    EXPECT_EQ(copyTemporaryName(".hidden"), "..hidden.namelot-tmp");
    const std::string longest(NAME_MAX - 13, 'x'), tooLong(NAME_MAX - 12, 'x');
    EXPECT_EQ(copyTemporaryName(longest), "." + longest + ".namelot-tmp");
    EXPECT_EQ(copyTemporaryName(longest).size(), std::size_t(NAME_MAX));
    // Too long to embed: a fixed-length name that still tells long names apart.
    const std::string other(NAME_MAX, 'x');
    for (const std::string &base : {tooLong, other}) {
        const std::string temp = copyTemporaryName(base);
        EXPECT_EQ(temp.size(), 1 + 16 + 12u) << temp;
        EXPECT_EQ(temp, copyTemporaryName(base));
        EXPECT_TRUE(isCopyTemporaryName(temp)) << temp;
    }
    EXPECT_NE(copyTemporaryName(tooLong), copyTemporaryName(other));

    struct Case {
        std::string name;
        bool temporary;
    } cases[] = {
        {".b.txt.namelot-tmp", true},
        {".x.namelot-tmp", true},
        {"..namelot-tmp", false},
        {".namelot-tmp", false},
        {"b.txt.namelot-tmp", false},
        {".b.txt.namelot-tmp2", false},
        {".b.txt.NAMELOT-TMP", false},
        {"b.txt", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isCopyTemporaryName(c.name), c.temporary) << c.name;
}

// A copy killed while it wrote leaves at most its temporary name (where the
// copy has to write under it); the next copy to the same new name removes it.
TEST(CopyFileTest, LeftoverOfAKilledCopyIsRemovedByTheNextCopy)
{
    struct DieWhileWriting : TempKind {
        using TempKind::TempKind;
        std::error_code afterWrite(std::uint64_t) override
        {
            ::raise(SIGKILL);
            return {};
        }
    };
    for (bool unnamed : {true, false})
    for (bool replacing : {false, true})
    for (const std::string &newName : {std::string("new"), std::string(NAME_MAX, 'n')}) {
        SCOPED_TRACE(kindName(unnamed));
        SCOPED_TRACE(replacing ? "replacing a file" : "new file");
        SCOPED_TRACE(newName.size());
        TempDir dir;
        const std::string content = pattern(2 * MiB + 5);
        writeFile(dir / "old", content);
        std::set<std::string> before = {"old"};
        if (replacing) {
            writeFile(dir / newName, "previous");
            before.insert(newName);
        }

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DieWhileWriting die(unnamed);
            setFaultHook(&die);
            (void)copyFile(dir / "old", dir / newName);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        std::set<std::string> left = before;
        if (!unnamed)
            left.insert(copyTemporaryName(newName));
        EXPECT_EQ(dir.names(), left);
        if (replacing) {
            EXPECT_EQ(readFile(dir / newName), "previous");
        }

        TempKind kind(unnamed);
        HookGuard guard(&kind);
        ASSERT_FALSE(copyFile(dir / "old", dir / newName));
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", newName}));
        EXPECT_EQ(readFile(dir / newName), content);
    }
}

// A complete file left at the temporary name is of no use either (the kill
// came between naming the copy and moving it into place): the next copy
// replaces it like any stale one.
TEST(CopyFileTest, StaleFileAtTheTemporaryNameIsReplaced)
{
    for (bool unnamed : {true, false})
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(kindName(unnamed));
        SCOPED_TRACE(replacing);
        TempKind kind(unnamed);
        HookGuard guard(&kind);
        TempDir dir;
        writeFile(dir / "old", "content");
        if (replacing)
            writeFile(dir / "new", "previous");
        writeFile(dir / copyTemporaryName("new"), "stale");
        ASSERT_EQ(chmod((dir / copyTemporaryName("new")).c_str(), 0444), 0);

        ASSERT_FALSE(copyFile(dir / "old", dir / "new"));

        EXPECT_EQ(readFile(dir / "new"), "content");
        EXPECT_EQ(dir.names(), (std::set<std::string>{"old", "new"}));
    }
}

// Only a name made to look like a temporary name can be the source itself;
// removing it would leave the content to this copy alone.
TEST(CopyFileTest, SourceAtTheTemporaryNameIsRefused)
{
    TempDir dir;
    const std::string temp = copyTemporaryName("new");
    writeFile(dir / temp, "content");
    ASSERT_EQ(link((dir / temp).c_str(), (dir / "other").c_str()), 0);
    for (const std::string &from : {temp, std::string("other")}) {
        SCOPED_TRACE(from);
        const std::error_code ec = copyFile(dir / from, dir / "new");
        EXPECT_EQ(ec, FileError::SameFile);
        EXPECT_EQ(readFile(dir / temp), "content");
        EXPECT_EQ(dir.names(), (std::set<std::string>{temp, "other"}));
    }
}

struct DiskFull : TempKind {
    using TempKind::TempKind;
    std::uint64_t reported = 0;
    std::error_code afterWrite(std::uint64_t bytesSoFar) override
    {
        reported = bytesSoFar;
        return errnoCode(ENOSPC);
    }
};

TEST(CopyFileTest, FailedWriteLeavesNoPartialFile)
{
    for (bool unnamed : {true, false})
    for (bool previous : {false, true}) {
        SCOPED_TRACE(kindName(unnamed));
        SCOPED_TRACE(previous ? "replacing a file" : "new file");
        TempDir dir;
        writeFile(dir / "old", pattern(3 * MiB));
        std::set<std::string> names = {"old"};
        if (previous) {
            writeFile(dir / "new", "previous");
            names.insert("new");
        }
        DiskFull hook(unnamed);
        HookGuard guard(&hook);

        const std::error_code ec = copyFile(dir / "old", dir / "new");

        EXPECT_EQ(ec, errnoCode(ENOSPC));
        EXPECT_EQ(windowsErrorCode(ec), 112u);
        EXPECT_GT(hook.reported, 0u);
        EXPECT_LE(hook.reported, 3 * MiB);
        EXPECT_EQ(dir.names(), names);
        if (previous) {
            EXPECT_EQ(readFile(dir / "new"), "previous");
        }
    }
}

struct Refuse : FaultHook {
    std::error_code beforeCopy(const std::string &, const std::string &) override { return errnoCode(EACCES); }
    std::error_code beforeDelete(const std::string &) override { return errnoCode(EIO); }
    std::error_code beforeSync(const std::string &) override { return errnoCode(EIO); }
};

TEST(FaultHookTest, FailsCopyDeleteAndSyncBeforeTheyAct)
{
    TempDir dir;
    writeFile(dir / "old", "content");
    Refuse hook;
    HookGuard guard(&hook);

    EXPECT_EQ(copyFile(dir / "old", dir / "new"), errnoCode(EACCES));
    EXPECT_EQ(deleteFile(dir / "old"), errnoCode(EIO));
    EXPECT_EQ(syncDirectory(dir.path()), errnoCode(EIO));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old"}));
}

TEST(DeleteFileTest, RemovesAWritableFile)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    EXPECT_FALSE(deleteFile(dir / "file"));
    EXPECT_TRUE(dir.names().empty());
}

TEST(DeleteFileTest, RefusesAReadOnlyFile)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    ASSERT_EQ(chmod((dir / "file").c_str(), 0444), 0);

    const std::error_code ec = deleteFile(dir / "file");

    EXPECT_EQ(ec, FileError::ReadOnlyFile);
    EXPECT_EQ(windowsErrorCode(ec), 5u);
    EXPECT_EQ(readFile(dir / "file"), "x");
}

TEST(DeleteFileTest, RemovesALinkToAReadOnlyFileButNotTheFile)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    ASSERT_EQ(chmod((dir / "file").c_str(), 0444), 0);
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);

    EXPECT_FALSE(deleteFile(dir / "link"));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"file"}));
}

TEST(DeleteFileTest, MissingFile)
{
    TempDir dir;
    EXPECT_EQ(windowsErrorCode(deleteFile(dir / "missing")), 2u);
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
