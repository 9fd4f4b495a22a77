#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"

#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using store::Connection;
using store::DataError;
using store::Dataset;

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

void openOn(Dataset &query, const QString &sql)
{
    query.close();
    query.clearSql();
    query.addSql(sql);
    query.open();
}

TEST(ConnectionTest, MissingFileIsAFailedOpenAndIsNeverCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Namelot.mdb"));
    Connection connection(path);
    Dataset query(QStringLiteral("q"), &connection);
    EXPECT_THROW(openOn(query, QStringLiteral("Select * From Kelvara")), DataError);
    EXPECT_FALSE(query.active());
    EXPECT_FALSE(connection.connected());
    EXPECT_FALSE(QFile::exists(path));

    // Put in place later, the file is opened at the next attempt.
    store::createEmptyDatabase(path);
    openOn(query, QStringLiteral("Select * From Kelvara"));
    EXPECT_TRUE(query.active());
    EXPECT_TRUE(connection.connected());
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
        const QString path = dir.filePath(QStringLiteral("Namelot.mdb"));
        writeAll(path, bytes);
        Connection connection(path);
        Dataset query(QStringLiteral("q"), &connection);
        EXPECT_THROW(openOn(query, QStringLiteral("Select * From Kelvara Where FileEnable = True")), DataError);
        EXPECT_FALSE(query.active());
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
        const QString path = dir.filePath(QStringLiteral("Namelot.mdb"));
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        Connection connection(path);
        Dataset query(QStringLiteral("q"), &connection);
        EXPECT_THROW(openOn(query, QStringLiteral("Select * From Kelvara Where FileEnable = True")), DataError);
        EXPECT_FALSE(query.active());
    }
}

TEST(ConnectionTest, BareNameIsResolvedWhenTheConnectionIsMade)
{
    TestDatabase db;
    QTemporaryDir elsewhere;
    const QByteArray start = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(chdir(QFile::encodeName(db.directory()).constData()), 0);
    Connection connection(QStringLiteral("Namelot.mdb"));
    ASSERT_EQ(chdir(QFile::encodeName(elsewhere.path()).constData()), 0);
    Dataset query(QStringLiteral("q"), &connection);
    EXPECT_NO_THROW(openOn(query, QStringLiteral("Select * From Kelvara")));
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("Namelot.mdb"))));
    ASSERT_EQ(chdir(start.constData()), 0);
}

TEST(ConnectionTest, NewDatabaseIsInWalMode)
{
    TestDatabase db;
    sqlite3 *handle = nullptr;
    sqlite3_open(QFile::encodeName(db.path()).constData(), &handle);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(handle, "PRAGMA journal_mode", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    EXPECT_THROW(store::createEmptyDatabase(db.path()), DataError); // never over an existing file
}

// Another process holding the write lock for longer than the busy timeout:
// the post fails with an error of the data layer instead of hanging, and the
// rows posted before it stay.
TEST(ConnectionTest, LockedDatabaseFailsThePostAfterTheBusyTimeout)
{
    TestDatabase db;
    db.addRows({"a", "b"}, true);
    Connection connection(db.path());
    connection.setBusyTimeout(200);
    Dataset query(QStringLiteral("ADOQueryTemp"), &connection);
    openOn(query, QStringLiteral("Select * From Kelvara"));
    query.edit();
    query.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(false);
    query.post();

    sqlite3 *other = nullptr;
    sqlite3_open(QFile::encodeName(db.path()).constData(), &other);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    query.next();
    query.edit();
    query.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(false);
    try {
        query.post();
        ADD_FAILURE() << "no error";
    } catch (const DataError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("locked"))) << e.text().toStdString();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const auto rows = db.rows();
    EXPECT_FALSE(rows[0].second);
    EXPECT_TRUE(rows[1].second);
}

} // namespace
