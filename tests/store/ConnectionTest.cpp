#include "store/Connection.h"
#include "ConnectionTestAccess.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/Statement.h"
#include "store/WriteBatch.h"
#include "store/Transaction.h"
#include "store/CheckpointsDeferred.h"

#include "DataErrorOf.h"
#include "TestDatabase.h"
#include "WiredStore.h"
#include "WorkingDirectory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <unistd.h>

using store::Connection;
using store::DataError;
using store::Dataset;
using store::WriteBatch;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// Adds an enabled row named `name` through the connection, as the program
// writes: inside the held batch's transaction, if there is one.
void addRow(Connection &connection, const char *name)
{
    connection.aboutToWrite();
    store::Statement insert(connection.handle(), "INSERT INTO Kelvara(Namelot, FileEnable) VALUES(?1, 1)");
    insert.bindBlob(1, std::string_view(name));
    insert.run();
}

struct CloseHandle {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Handle = std::unique_ptr<sqlite3, CloseHandle>;

Handle openHandle(const QString &path, int flags = SQLITE_OPEN_READWRITE)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    return Handle(db);
}

TEST(ConnectionTest, MissingFileIsAFailedOpenAndIsNeverCreated)
{
    QTemporaryDir dir;
    const QString path = databaseIn(dir.path());
    WiredStore wired(path);
    EXPECT_THROW(openOn(wired.list, store::filetable::allRowsQuery), DataError);
    EXPECT_FALSE(wired.list.active());
    EXPECT_FALSE(wired.connection.connected());
    EXPECT_FALSE(QFile::exists(path));

    // Put in place later, the file is opened at the next attempt.
    store::createEmptyDatabase(path);
    openOn(wired.list, store::filetable::allRowsQuery);
    EXPECT_TRUE(wired.list.active());
    EXPECT_TRUE(wired.connection.connected());
}

TEST(ConnectionTest, FileThatIsNotADatabaseIsRefusedAndLeftAsItWas)
{
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) & 0xFF);
    const std::vector<std::pair<const char *, QByteArray>> files = {
        {"random bytes", random},
        {"empty", QByteArray()},
        {"text", QByteArray("Standard Jet DB\nnot really\n")},
        {"truncated header", QByteArray("SQLite format 3\0\x10\0", 19)},
    };
    for (const auto &[what, bytes] : files) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        const QString path = databaseIn(dir.path());
        writeAll(path, bytes);
        WiredStore wired(path);
        EXPECT_THROW(openOn(wired.list, store::filetable::listQuery), DataError);
        EXPECT_FALSE(wired.list.active());
        EXPECT_EQ(readAll(path), bytes);
    }
}

TEST(ConnectionTest, MissingTableOrColumnFailsTheOpen)
{
    const std::vector<std::pair<const char *, const char *>> schemas = {
        {"no table", "CREATE TABLE Other(x)"},
        {"no FileEnable", "CREATE TABLE Kelvara(FileIndex INTEGER PRIMARY KEY, Namelot BLOB)"},
    };
    for (const auto &[what, schema] : schemas) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        const QString path = databaseIn(dir.path());
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        WiredStore wired(path);
        EXPECT_THROW(openOn(wired.list, store::filetable::listQuery), DataError);
        EXPECT_FALSE(wired.list.active());
    }
}

TEST(ConnectionTest, BareNameIsResolvedWhenTheConnectionIsMade)
{
    TestDatabase db;
    QTemporaryDir elsewhere;
    WorkingDirectory cwd(db.directory());
    WiredStore wired(store::filetable::databaseFile);
    cwd.moveTo(elsewhere.path().toStdString());
    EXPECT_NO_THROW(openOn(wired.list, store::filetable::allRowsQuery));
    EXPECT_FALSE(QFile::exists(databaseIn(elsewhere.path())));
}

// A working directory that was removed has no name: a bare name resolved
// against it names no file, and every open fails as the open of a missing
// file does, instead of trying a file at the root.
TEST(ConnectionTest, BareNameInARemovedWorkingDirectoryOpensNothing)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkdir(gone));
    std::unique_ptr<WiredStore> wired;
    {
        WorkingDirectory inGone;
        ASSERT_NO_FATAL_FAILURE(inGone.moveTo(gone.toStdString()));
        ASSERT_TRUE(QDir().rmdir(gone));
        wired = std::make_unique<WiredStore>(store::filetable::databaseFile);
    }
    Connection &connection = wired->connection;
    EXPECT_TRUE(connection.filePath().isEmpty()) << connection.filePath().toStdString();

    Connection missing(databaseIn(dir.path()));
    const QString missingText = dataErrorOf([&] { missing.ensureOpen(); });
    ASSERT_FALSE(missingText.isEmpty());
    EXPECT_EQ(dataErrorOf([&] { connection.ensureOpen(); }), missingText);
    EXPECT_FALSE(connection.connected());
    EXPECT_THROW(openOn(wired->list, store::filetable::allRowsQuery), DataError);
    EXPECT_FALSE(wired->list.active());
}

TEST(ConnectionTest, NewDatabaseIsInWalMode)
{
    TestDatabase db;
    const Handle handle = openHandle(db.path());
    {
        store::Statement mode(handle.get(), "PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.columnBytes(0), QByteArray("wal"));
    }
    EXPECT_THROW(store::createEmptyDatabase(db.path()), DataError); // never over an existing file
}

// While checkpoints are deferred every commit stays in the log, none is
// copied into the database file; at the end the usual checkpoints are back
// and the log is copied at once, where it grew past their size: a short run's
// few pages wait for a later checkpoint, as they always did. A log that grows
// to the bound is copied meanwhile.
TEST(ConnectionTest, DeferredCheckpointsCopyTheLogOnceAtTheEnd)
{
    TestDatabase db;
    Connection connection(db.path());
    connection.ensureOpen();
    const auto pagesBetweenCheckpoints = [&] {
        store::Statement pragma(connection.handle(), "PRAGMA wal_autocheckpoint");
        return pragma.step() ? pragma.columnInt64(0) : -1;
    };
    const std::int64_t usual = pagesBetweenCheckpoints();
    ASSERT_GT(usual, 0);
    // Each commit is larger than the log may grow between checkpoints.
    const QByteArray name(std::size_t(usual) * 4096 + (1 << 20), 'x');
    const qint64 commits = 3;
    const auto insert = [&](const QByteArray &bytes) {
        WriteBatch batch(&connection);
        connection.aboutToWrite();
        store::Statement row(connection.handle(), "INSERT INTO Kelvara(Namelot, FileEnable) VALUES(?, 1)");
        row.bindBlob(1, bytes);
        row.run();
        batch.commit();
    };
    const qint64 before = QFileInfo(db.path()).size();
    {
        const store::CheckpointsDeferred deferred(connection);
        insert(QByteArray(1 << 16, 'y'));
    }
    EXPECT_EQ(QFileInfo(db.path()).size(), before);
    {
        const store::CheckpointsDeferred deferred(connection);
        EXPECT_EQ(pagesBetweenCheckpoints(), 0);
        for (qint64 i = 0; i < commits; ++i)
            insert(name);
        EXPECT_GT(QFileInfo(db.path() + "-wal").size(), commits * name.size());
        EXPECT_LT(QFileInfo(db.path()).size(), name.size());
    }
    EXPECT_EQ(pagesBetweenCheckpoints(), usual);
    EXPECT_GT(QFileInfo(db.path()).size(), commits * name.size());

    // A log grown to the bound is copied meanwhile all the same: the file
    // grows by the next commits while the scope lasts.
    const qint64 copied = QFileInfo(db.path()).size();
    {
        // A bound of twice the usual size, which the second commit passes.
        const store::CheckpointsDeferred deferred(connection, int(2 * usual));
        for (qint64 i = 0; i < commits; ++i)
            insert(name);
        EXPECT_GT(QFileInfo(db.path()).size(), copied + name.size());
    }
}

// Another process holding the write lock for longer than the busy timeout:
// the write fails with an error of the data layer instead of hanging, and the
// rows written before it stay.
TEST(ConnectionTest, LockedDatabaseFailsTheWriteAfterTheBusyTimeout)
{
    TestDatabase db;
    db.addRows({"a", "b"}, true);
    Connection connection(db.path());
    store::ConnectionTestAccess::setBusyTimeout(connection, 200);
    store::filetable::RowDisabler disabler(connection);
    disabler.disable(1);

    sqlite3 *other = nullptr;
    sqlite3_open(QFile::encodeName(db.path()).constData(), &other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QString error = dataErrorOf([&] { disabler.disable(2); });
    EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const auto rows = db.rows();
    EXPECT_FALSE(rows[0].second);
    EXPECT_TRUE(rows[1].second);
}

// A batch whose commit fails: the end of the batch raises the engine's error,
// none of the batch's rows are in the table, and the connection is left with
// no transaction open, so that the next batch commits.
TEST(ConnectionTest, FailedCommitIsAnErrorAndTheNextBatchCommits)
{
    struct Case {
        const char *what;
        const char *text; // in the error's text
        // Makes the commit fail; the returned function undoes that.
        std::function<std::function<void()>(TestDatabase &, Connection &)> block;
    };
    const Case cases[] = {
        {"a reader holding the rollback journal's shared lock", "locked",
         [](TestDatabase &db, Connection &) -> std::function<void()> {
             auto reader = std::make_shared<Handle>(openHandle(db.path(), SQLITE_OPEN_READONLY));
             auto select = std::make_shared<store::Statement>(reader->get(), "SELECT * FROM Kelvara");
             EXPECT_TRUE(select->step()); // not finished: the lock stays
             return [reader, select] {
                 *select = store::Statement();
                 reader->reset();
             };
         }},
        {"a commit the engine refuses", "constraint",
         [](TestDatabase &, Connection &connection) -> std::function<void()> {
             sqlite3_commit_hook(
                 connection.handle(), [](void *) { return 1; }, nullptr);
             return [&connection] { sqlite3_commit_hook(connection.handle(), nullptr, nullptr); };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDatabase db;
        db.exec("PRAGMA journal_mode=DELETE");
        db.addRows({"a", "b"}, true);
        const auto before = db.rows();
        Connection connection(db.path());
        store::ConnectionTestAccess::setBusyTimeout(connection, 100);
        connection.ensureOpen();
        const std::function<void()> unblock = c.block(db, connection);

        const QString error = dataErrorOf([&] {
            WriteBatch batch(&connection);
            store::filetable::RowDisabler(connection).disable(1);
            addRow(connection, "new");
            batch.commit();
        });
        EXPECT_TRUE(error.contains(QLatin1String(c.text))) << error.toStdString();
        unblock();
        EXPECT_EQ(db.rows(), before);

        EXPECT_EQ(dataErrorOf([&] {
                      WriteBatch batch(&connection);
                      store::filetable::RowDisabler(connection).disable(1);
                      batch.commit();
                  }),
                  QString());
        EXPECT_FALSE(db.rows().at(0).second);
    }
}

// A batch held inside another one ends at its commit, but its rows are
// committed with the outermost batch's: another process sees none before.
TEST(ConnectionTest, NestedBatchCommitsWithTheOutermost)
{
    TestDatabase db;
    Connection connection(db.path());
    WriteBatch outer(&connection);
    addRow(connection, "a");
    {
        WriteBatch inner(&connection);
        addRow(connection, "b");
        inner.commit();
    }
    EXPECT_TRUE(db.rows().empty());
    outer.commit();
    EXPECT_EQ(db.rows(), (TestDatabase::Rows{{"a", true}, {"b", true}}));
}

// An error already on its way out of a batch is the one that arrives, also
// when the commit then fails; the failed commit leaves nothing written.
TEST(ConnectionTest, ErrorLeavingABatchIsNotReplacedByAFailedCommit)
{
    TestDatabase db;
    db.addRows({"a"}, true);
    WiredStore wired(db.path());
    Connection &connection = wired.connection;
    Dataset &query = wired.scratch;
    openOn(query, store::filetable::allRowsQuery);
    sqlite3_commit_hook(
        connection.handle(), [](void *) { return 1; }, nullptr);
    const auto disableFirst = [&] { store::filetable::RowDisabler(connection).disable(1); };

    EXPECT_EQ(dataErrorOf([&] {
                  WriteBatch batch(&connection);
                  disableFirst();
                  query.fieldByName(QStringLiteral("Missing"));
              }),
              QStringLiteral("ADOQueryTemp: Field 'Missing' not found"));
    try {
        WriteBatch batch(&connection);
        disableFirst();
        throw std::runtime_error("first");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_TRUE(db.rows().at(0).second);

    sqlite3_commit_hook(connection.handle(), nullptr, nullptr);
    {
        WriteBatch batch(&connection);
        disableFirst();
        batch.commit();
    }
    EXPECT_FALSE(db.rows().at(0).second);
}

} // namespace

// A kept statement comes back reset on every loan: no parameter of the
// last loan, no row of a read the last loan left unfinished (which would
// hold the log back from every checkpoint). The same text asked for while
// it is lent out is a statement of its own, so that neither loan disturbs
// the other; and a connection closed during a loan lets the statement go
// when the loan ends.
TEST(ConnectionTest, KeptStatementsAreLentResetAndNeverTwiceAtOnce)
{
    TestDatabase db;
    db.addRows({"a", "b", "c"}, true);
    Connection connection(db.path());
    const QByteArray byName = "SELECT count(*) FROM Kelvara WHERE Namelot = ?1 OR ?1 IS NULL";
    const QByteArray all = "SELECT Namelot FROM Kelvara ORDER BY FileIndex";
    const auto busyStatements = [&] {
        int busy = 0;
        for (sqlite3_stmt *s = sqlite3_next_stmt(connection.handle(), nullptr); s;
             s = sqlite3_next_stmt(connection.handle(), s))
            busy += sqlite3_stmt_busy(s) ? 1 : 0;
        return busy;
    };
    {
        const Connection::Prepared count = connection.prepared(byName);
        count->bindBlob(1, std::string_view("b"));
        ASSERT_TRUE(count->step());
        EXPECT_EQ(count->columnInt64(0), 1);
    }
    {
        const Connection::Prepared count = connection.prepared(byName);
        ASSERT_TRUE(count->step());
        EXPECT_EQ(count->columnInt64(0), 3) << "the last loan's parameter was still bound";
    }
    {
        const Connection::Prepared outer = connection.prepared(all);
        ASSERT_TRUE(outer->step());
        EXPECT_EQ(outer->columnBytes(0), QByteArray("a"));
        {
            const Connection::Prepared inner = connection.prepared(all);
            EXPECT_NE(&*inner, &*outer);
            ASSERT_TRUE(inner->step());
            EXPECT_EQ(inner->columnBytes(0), QByteArray("a"));
        }
        ASSERT_TRUE(outer->step());
        EXPECT_EQ(outer->columnBytes(0), QByteArray("b"));
    }
    EXPECT_EQ(busyStatements(), 0);
    {
        const Connection::Prepared again = connection.prepared(all);
        ASSERT_TRUE(again->step());
        EXPECT_EQ(again->columnBytes(0), QByteArray("a")) << "the kept read went on from where it was left";
    }

    const Connection::Prepared open = connection.prepared(all);
    ASSERT_TRUE(open->step());
    connection.close();
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(open->columnBytes(0), QByteArray("a"));
}

// A durable transaction runs at the FULL level and puts the usual one back,
// every time: the level the connection knows must be the handle's own.
TEST(ConnectionTest, DurableTransactionSyncsFullyAndPutsTheLevelBack)
{
    TestDatabase db;
    Connection connection(db.path());
    connection.ensureOpen();
    const auto level = [&] {
        store::Statement pragma(connection.handle(), "PRAGMA synchronous");
        return pragma.step() ? pragma.columnInt64(0) : -1;
    };
    const std::int64_t usual = level();
    for (int i = 0; i < 2; ++i) {
        {
            store::Transaction transaction(connection, store::Sync::Full);
            EXPECT_EQ(level(), 2); // FULL
            transaction.commit();
        }
        EXPECT_EQ(level(), usual);
        {
            store::Transaction rolledBack(connection, store::Sync::Full);
            EXPECT_EQ(level(), 2);
        }
        EXPECT_EQ(level(), usual);
        {
            store::Transaction transaction(connection, store::Sync::Normal);
            EXPECT_EQ(level(), usual);
        }
    }
    EXPECT_EQ(usual, 1); // NORMAL
}
