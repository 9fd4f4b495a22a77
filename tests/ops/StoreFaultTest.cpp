// The database in a bad way while the program works with it: damaged,
// read-only, locked by another process, deleted. Each case ends with the
// failure text of the reopen or an error of the data layer (which the window
// shows as its default error report), never hangs, and leaves the database
// file's bytes as they were.
#include "OpsFixture.h"
#include "ConnectionTestAccess.h"

#include "ops/Modify.h"
#include "ops/Reset.h"
#include "store/DataError.h"

#include <QFile>

#include <cstring>
#include <iostream>
#include <memory>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <fcntl.h>

using namespace opstest;
using platform::CodePage;

namespace {

const QString closedScratch = QStringLiteral("ADOQueryTemp: Cannot perform this operation on a closed dataset");
const QString openFailedShown = QStringLiteral("数据库打开失败");

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A database of many rows, its log folded into the main file so that the
// file alone holds everything.
void fill(const TestDatabase &db, int rows)
{
    std::vector<std::string> names;
    for (int i = 0; i < rows; ++i)
        names.push_back("some rather long file name number " + std::to_string(i) + ".txt");
    db.addRows(names, true);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

class StoreFaultTest : public StoreFixture {
protected:
    TempDir dir;
    const CodePage utf8 = CodePage::byName("UTF-8");
};

// Damaged after its first pages: the open reads every row and fails, so the
// reset shows the failure text and then meets the closed query, and a search
// does the same at its first match.
TEST_F(StoreFaultTest, DamagedDatabaseFailsTheOpenAndIsLeftAsItWas)
{
    writeFile(dir / "a1", "x");
    fill(db, 3000);
    const QByteArray intact = bytesOf(db.path());
    ASSERT_GT(intact.size(), 16 * 4096);
    QByteArray noise(intact.size() / 2, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    const std::vector<std::pair<const char *, QByteArray>> damages = {
        {"truncated to half", intact.left(intact.size() / 2)},
        {"truncated inside a page", intact.left(5 * 4096 + 1000)},
        {"random bytes after the first pages", intact.left(2 * 4096) + noise + intact.mid(2 * 4096 + noise.size())},
    };
    for (const auto &[what, bytes] : damages) {
        SCOPED_TRACE(what);
        connection.close();
        messages.log.clear();
        {
            QFile f(db.path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        EXPECT_EQ(dataErrorOf([&] { ops::disableEnabledRows(scratch); }), closedScratch);
        EXPECT_EQ(messages.log, QStringList{openFailedShown});
        EXPECT_FALSE(refresh());
        messages.log.clear();
        EXPECT_EQ(dataErrorOf([&] { ops::searchFiles(scratch, dir.path(), "a", utf8); }), closedScratch);
        EXPECT_EQ(messages.log, QStringList{openFailedShown});
        EXPECT_EQ(bytesOf(db.path()), bytes);
    }
    EXPECT_EQ(dir.names(), std::set<std::string>{"a1"});
}

// Ways to make the database file read-only; each says why it cannot be used
// here, or undoes itself when it goes.
class ReadOnly {
public:
    virtual ~ReadOnly() = default;
    // Empty when the file is now read-only, else why not.
    virtual std::string apply(const std::string &file, const std::string &directory) = 0;
};

class PermissionBits : public ReadOnly {
public:
    std::string apply(const std::string &file, const std::string &) override
    {
        if (geteuid() == 0)
            return "permission bits do not stop root";
        return chmod(file.c_str(), 0444) == 0 ? std::string() : std::string("chmod failed");
    }
};

class ImmutableFlag : public ReadOnly {
public:
    ~ImmutableFlag() override { set(false); }
    std::string apply(const std::string &file, const std::string &) override
    {
        file_ = file;
        return set(true) ? std::string() : "cannot set the immutable flag: " + std::string(strerror(errno));
    }

private:
    bool set(bool on)
    {
        if (file_.empty())
            return false;
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return ok;
    }
    std::string file_;
};

class ReadOnlyMount : public ReadOnly {
public:
    ~ReadOnlyMount() override
    {
        if (!directory_.empty())
            umount2(directory_.c_str(), MNT_DETACH);
    }
    std::string apply(const std::string &, const std::string &directory) override
    {
        if (mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "cannot bind-mount: " + std::string(strerror(errno));
        directory_ = directory;
        if (mount(nullptr, directory.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "cannot make the mount read-only: " + std::string(strerror(errno));
        return {};
    }

private:
    std::string directory_;
};

// A read-only database: the engine opens it for reading only (or, where not
// even its shared-memory file can be made, not at all). The first write
// fails, in the reset and in the search, and the file stays as it was.
TEST_F(StoreFaultTest, ReadOnlyDatabaseFailsTheFirstWriteAndIsLeftAsItWas)
{
    writeFile(dir / "a1", "x");
    std::vector<std::string> skipped;
    int ran = 0;
    for (int method = 0; method < 3; ++method) {
        TestDatabase fresh;
        fresh.addRows({"r1", "r2"}, true);
        fresh.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const QByteArray before = bytesOf(fresh.path());
        std::unique_ptr<ReadOnly> readOnly;
        if (method == 0)
            readOnly = std::make_unique<PermissionBits>();
        else if (method == 1)
            readOnly = std::make_unique<ImmutableFlag>();
        else
            readOnly = std::make_unique<ReadOnlyMount>();
        const std::string why = readOnly->apply(QFile::encodeName(fresh.path()).toStdString(),
                                                QFile::encodeName(fresh.directory()).toStdString());
        if (!why.empty()) {
            skipped.push_back(why);
            continue;
        }
        ++ran;
        SCOPED_TRACE(method);
        messages.log.clear();
        {
            WiredStore readOnlyStore(fresh.path());
            const QString resetError = dataErrorOf([&] { ops::disableEnabledRows(readOnlyStore.scratch); });
            const QString searchError =
                dataErrorOf([&] { ops::searchFiles(readOnlyStore.scratch, dir.path(), "a", utf8); });
            if (messages.log.isEmpty()) {
                // Opened for reading: the writes are refused.
                EXPECT_TRUE(resetError.contains(QStringLiteral("readonly"))) << resetError.toStdString();
                EXPECT_TRUE(searchError.contains(QStringLiteral("readonly"))) << searchError.toStdString();
            } else {
                // Not opened at all.
                EXPECT_EQ(messages.log, (QStringList{openFailedShown, openFailedShown}));
                EXPECT_EQ(resetError, closedScratch);
                EXPECT_EQ(searchError, closedScratch);
            }
        }
        readOnly.reset();
        EXPECT_EQ(bytesOf(fresh.path()), before);
        EXPECT_EQ(fresh.rows(), (Rows{{"r1", true}, {"r2", true}}));
    }
    for (const std::string &why : skipped)
        std::cout << "read-only database: one way skipped: " << why << std::endl;
    if (ran == 0)
        GTEST_SKIP() << "no way to make the database read-only here";
}

// Another process that holds the database's write lock, or the whole file,
// for longer than the busy timeout. It holds it until told to let go.
class LockHolder {
public:
    // `exclusive`: no other connection may even read.
    LockHolder(const QString &path, bool exclusive)
    {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            sqlite3 *db = nullptr;
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            const char *sql =
                exclusive
                    ? "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE Kelvara SET FileEnable = FileEnable;"
                    : "BEGIN IMMEDIATE; UPDATE Kelvara SET FileEnable = FileEnable;";
            const char ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(release[0], &c, 1);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char ok = '0';
        (void)!read(ready[0], &ok, 1);
        close(ready[0]);
        locked_ = ok == '1';
    }
    ~LockHolder() { letGo(); }
    bool locked() const { return locked_; }
    void letGo()
    {
        if (pid_ <= 0)
            return;
        close(release_);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// The write lock held elsewhere: the search reads, then fails at its first
// write once the busy timeout has run out; nothing is written. When the lock
// is gone, the same search succeeds.
TEST_F(StoreFaultTest, WriteLockHeldByAnotherProcessFailsTheSearchAfterTheBusyTimeout)
{
    Watchdog watchdog;
    writeFile(dir / "a1", "x");
    db.addRows({"r1", "r2"}, true);
    const Rows before = db.rows();
    store::ConnectionTestAccess::setBusyTimeout(connection, 150);
    LockHolder holder(db.path(), false);
    ASSERT_TRUE(holder.locked());

    const QString error = dataErrorOf([&] { ops::searchFiles(scratch, dir.path(), "a", utf8); });
    EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
    EXPECT_TRUE(messages.log.isEmpty());
    holder.letGo();
    EXPECT_EQ(db.rows(), before);

    EXPECT_EQ(ops::searchFiles(scratch, dir.path(), "a", utf8).listed, 1);
    EXPECT_EQ(db.rows(), (Rows{{"a1", true}, {"r2", false}}));
}

// The whole file held elsewhere: not even the reading open gets through, so
// the reset shows the failure text and meets the closed query. The modify
// run, on a list read before the lock, makes its copies and then stops at
// its first write with the error, nothing deleted.
TEST_F(StoreFaultTest, FileHeldExclusivelyByAnotherProcessFailsTheOpenAndTheRun)
{
    Watchdog watchdog;
    writeFile(dir / "a1", "content");
    db.addRows({"a1"}, true);
    ASSERT_TRUE(refresh());
    store::ConnectionTestAccess::setBusyTimeout(connection, 150);
    const Rows before = db.rows();
    {
        // The connection must let go of its own shared lock for the other
        // process to get the file.
        connection.close();
        LockHolder holder(db.path(), true);
        ASSERT_TRUE(holder.locked());

        EXPECT_EQ(dataErrorOf([&] { ops::disableEnabledRows(scratch); }), closedScratch);
        EXPECT_EQ(messages.log, QStringList{openFailedShown});
        const ops::ModifyResult r =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), dir.path(), "a", "b", false, utf8);
        EXPECT_EQ(r.outcome, ops::ModifyResult::Outcome::DataFailed);
        EXPECT_NE(r.error.find("locked"), std::string::npos) << r.error;
        EXPECT_EQ(r.madeKept, 1u);
    }
    EXPECT_EQ(db.rows(), before);
    EXPECT_EQ(readFile(dir / "a1"), "content");
    EXPECT_EQ(readFile(dir / "b1"), "content");
}

// The file deleted while the connection holds it open: the connection goes
// on with the file it has (the engine goes on writing to it and its log),
// the run finishes, and no new file appears in the deleted one's place; the
// next start finds none and says so.
TEST_F(StoreFaultTest, DatabaseDeletedWhileOpenKeepsWorkingAndIsNotRecreated)
{
    Watchdog watchdog;
    writeFile(dir / "a1", "one");
    writeFile(dir / "a2", "two");
    ASSERT_EQ(ops::searchFiles(scratch, dir.path(), "a", utf8).listed, 2);
    ASSERT_TRUE(refresh());
    const std::string file = QFile::encodeName(db.path()).toStdString();
    ASSERT_EQ(unlink(file.c_str()), 0);

    EXPECT_EQ(ops::modifyFiles(connection, store::filetable::rowsOf(list), dir.path(), "a", "b", true, utf8).outcome,
              ops::ModifyResult::Outcome::Finished);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"b1", "b2"}));
    EXPECT_EQ(readFile(dir / "b1"), "one");
    EXPECT_EQ(readFile(dir / "b2"), "two");
    ASSERT_TRUE(refresh());
    EXPECT_EQ(list.recordCount(), 0);
    EXPECT_EQ(ops::searchFiles(scratch, dir.path(), "b", utf8).listed, 2);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(list.recordCount(), 2);
    EXPECT_TRUE(messages.log.isEmpty());

    // As at the next start: no file, and none made.
    connection.close();
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(dataErrorOf([&] { ops::disableEnabledRows(scratch); }), closedScratch);
    EXPECT_EQ(messages.log, QStringList{openFailedShown});
    EXPECT_FALSE(exists(file));
}

} // namespace
