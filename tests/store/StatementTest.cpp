/*
 * Tests the statement wrapper against an in-memory SQLite database that the fixture opens afresh
 * for each test, holding one table t with an integer key k and an untyped value v. Values bound
 * through the wrapper are read back with typeof() to see how they were stored. Failures are caught
 * through dataErrorOf and compared with the engine's message. Ownership after moves is checked by
 * counting the handle's unfinalized statements. The tests keep the order prepare, bind, run or
 * step, then reset before the next bind.
 */
#include "store/DataError.h"
#include "store/Statement.h"

#include "DataErrorOf.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

using store::DataError;
using store::Statement;

namespace {

class StatementTest : public ::testing::Test {
protected:
    StatementTest()
    {
        sqlite3 *handle = nullptr;
        sqlite3_open(":memory:", &handle);
        // Handed to the unique_ptr at once, so Close closes the handle however the test ends.
        db.reset(handle);
        Statement(db.get(), "CREATE TABLE t(k INTEGER PRIMARY KEY, v)").run();
    }

    // The statements of the handle not finalized yet.
    int openStatements() const
    {
        int n = 0;
        // sqlite3_next_stmt with nullptr yields the connection's first prepared statement; each
        // later call yields the next one, until null.
        for (sqlite3_stmt *s = sqlite3_next_stmt(db.get(), nullptr); s; s = sqlite3_next_stmt(db.get(), s))
            ++n;
        return n;
    }

    struct Close {
        void operator()(sqlite3 *handle) const { sqlite3_close(handle); }
    };
    // Destroyed with the fixture, after every Statement local to the test body is gone.
    std::unique_ptr<sqlite3, Close> db;
};

// What is bound comes back as it was: NULL, the integer limits, an empty
// value that is not NULL, bytes of every kind including NUL.
TEST_F(StatementTest, BoundValuesComeBackAsTheyWere)
{
    // The length is given explicitly so that the leading NUL does not end the array.
    const QByteArray bytes("\0\x01\xB0\x61\xFF\n", 6);
    const std::int64_t low = std::numeric_limits<std::int64_t>::min();
    const std::int64_t high = std::numeric_limits<std::int64_t>::max();
    Statement insert(db.get(), "INSERT INTO t(k, v) VALUES(?, ?)");
    const auto add = [&](std::int64_t k, const std::function<void()> &bindValue) {
        insert.bindInt64(1, k);
        bindValue();
        insert.run();
        insert.reset();
    };
    add(1, [&] { insert.bindNull(2); });
    add(2, [&] { insert.bindInt64(2, low); });
    add(3, [&] { insert.bindInt64(2, high); });
    // A null QByteArray is expected back as type "blob" with empty contents, not as NULL.
    add(4, [&] { insert.bindBlob(2, QByteArray()); });
    add(5, [&] { insert.bindBlob(2, bytes); });
    add(6, [&] {}); // reset left the value NULL

    Statement select(db.get(), "SELECT k, v, typeof(v) FROM t ORDER BY k");
    ASSERT_EQ(select.columnCount(), 3);
    EXPECT_EQ(select.columnName(1), QStringLiteral("v"));
    // Pairs of expected typeof() text and blob contents; contents are compared only for blob rows.
    const std::pair<QByteArray, QByteArray> want[] = {
        {"null", {}}, {"integer", {}}, {"integer", {}}, {"blob", ""}, {"blob", bytes}, {"null", {}},
    };
    for (const auto &[type, value] : want) {
        ASSERT_TRUE(select.step());
        SCOPED_TRACE(select.columnInt64(0));
        EXPECT_EQ(select.columnBytes(2), type);
        EXPECT_EQ(select.columnIsNull(1), type == "null");
        if (type == "blob") {
            EXPECT_EQ(select.columnBytes(1), value);
        }
    }
    EXPECT_FALSE(select.step());
    // reset rewinds to the first row, so two steps reach key 2, which holds low.
    select.reset();
    ASSERT_TRUE(select.step());
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnInt64(1), low);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnInt64(1), high);
}

// Every failure is the data layer's error with the engine's text; a statement
// that failed runs again.
TEST_F(StatementTest, FailuresAreDataErrorsWithTheEnginesText)
{
    EXPECT_EQ(dataErrorOf([&] { Statement(db.get(), "SELECT * FROM Missing"); }),
              QStringLiteral("no such table: Missing"));
    EXPECT_EQ(dataErrorOf([&] { store::check(nullptr, SQLITE_CANTOPEN); }),
              QStringLiteral("unable to open database file"));
    // check with SQLITE_OK throws nothing, so the text is empty.
    EXPECT_EQ(dataErrorOf([&] { store::check(db.get(), SQLITE_OK); }), QString());

    Statement insert(db.get(), "INSERT INTO t(k) VALUES(?)");
    insert.bindInt64(1, 1);
    insert.run();
    insert.reset();
    insert.bindInt64(1, 1);
    // Key 1 was inserted above, so the primary key rejects this row.
    EXPECT_EQ(dataErrorOf([&] { insert.run(); }), QStringLiteral("UNIQUE constraint failed: t.k"));
    EXPECT_EQ(dataErrorOf([&] { insert.bindInt64(3, 1); }), QStringLiteral("column index out of range"));
    insert.bindInt64(1, 2);
    // No reset follows the failed run, yet the test expects this run to succeed with key 2.
    EXPECT_EQ(dataErrorOf([&] { insert.run(); }), QString());
}

TEST_F(StatementTest, TextWithoutAStatementGivesAnEmptyOne)
{
    for (const char *text : {"", "  ", "-- nothing"}) {
        SCOPED_TRACE(text);
        const Statement empty(db.get(), text);
        // Text that is empty, blank or only a comment prepares to no statement, and the object
        // tests false.
        EXPECT_FALSE(empty);
    }
    EXPECT_TRUE(Statement(db.get(), "SELECT 1"));
}

// One owner at a time: a move hands the statement over, a move over a
// statement finalizes it, and the last owner finalizes what it holds.
TEST_F(StatementTest, MovesHandOverAndFinalizeOnce)
{
    {
        Statement a(db.get(), "SELECT 1");
        Statement b(std::move(a));
        EXPECT_FALSE(a);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b.step());
        EXPECT_EQ(b.columnInt64(0), 1);
        EXPECT_EQ(openStatements(), 1);

        Statement c(db.get(), "SELECT 2");
        EXPECT_EQ(openStatements(), 2);
        // Move assignment finalizes b's "SELECT 1", so the count drops from 2 to 1.
        b = std::move(c);
        EXPECT_EQ(openStatements(), 1);
        ASSERT_TRUE(b.step());
        EXPECT_EQ(b.columnInt64(0), 2);
        EXPECT_EQ(b.database(), db.get());
    }
    // a and c are empty after their moves, so only b's "SELECT 2" was left to finalize.
    EXPECT_EQ(openStatements(), 0);
}

} // namespace
