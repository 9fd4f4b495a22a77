#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/WriteBatch.h"

#include "DataErrorOf.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <string_view>

using store::Connection;
using store::DataError;
using store::Dataset;

namespace {

using store::filetable::nameColumn;
const QString &all = store::filetable::allRowsQuery;
const QString &enabled = store::filetable::listQuery;

class DatasetTest : public ::testing::Test {
protected:
    TestDatabase db;
    WiredStore wired{db.path()};
    Connection &connection = wired.connection;
    Dataset &query = wired.scratch;

    void openOn(const QString &sql) { ::openOn(query, sql); }
    std::string name() { return query.fieldByName(nameColumn).value().toByteArray().toStdString(); }
    // Disables the current row through the connection, as the program writes.
    void disable()
    {
        store::filetable::RowDisabler(connection)
            .disable(query.fieldByName(store::filetable::keyColumn).value().toLongLong());
    }
};

TEST_F(DatasetTest, OpenHoldsEveryRowWithTheFirstCurrent)
{
    db.addRows({"a", "b", "c"}, true);
    db.addRows({"d"}, false);
    openOn(enabled);
    EXPECT_TRUE(query.active());
    EXPECT_EQ(query.recordCount(), 3);
    EXPECT_FALSE(query.eof());
    EXPECT_EQ(name(), "a");
    openOn(all);
    EXPECT_EQ(query.recordCount(), 4);
}

TEST_F(DatasetTest, EmptyResultIsAtEndOfData)
{
    openOn(all);
    EXPECT_EQ(query.recordCount(), 0);
    EXPECT_TRUE(query.eof());
    query.first();
    EXPECT_TRUE(query.eof());
}

TEST_F(DatasetTest, NextSetsEndOfDataOnTheLastRowWhichStaysCurrent)
{
    db.addRows({"a", "b"}, true);
    openOn(all);
    query.next();
    EXPECT_FALSE(query.eof());
    EXPECT_EQ(name(), "b");
    query.next();
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(name(), "b");
    query.first();
    EXPECT_FALSE(query.eof());
    EXPECT_EQ(name(), "a");
}

// Disabling every row of an enabled-rows result visits each once: a row
// written through the same connection stays in the result at its place until
// the next open.
TEST_F(DatasetTest, WrittenRowStaysInTheResultUntilReopened)
{
    db.addRows({"a", "b", "c"}, true);
    openOn(enabled);
    int visited = 0;
    query.first();
    while (!query.eof()) {
        disable();
        query.next();
        ++visited;
    }
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(query.recordCount(), 3);
    for (const auto &row : db.rows())
        EXPECT_FALSE(row.second) << row.first;
    openOn(enabled);
    EXPECT_EQ(query.recordCount(), 0);
}

// Queued rows are disabled a range of following keys at a time: a key out
// of order or after a gap begins a new range, the rows between the ranges
// stay, and the last range is written at the flush, not before.
TEST_F(DatasetTest, QueuedRowsAreDisabledByTheirRangesAtTheFlush)
{
    db.addRows({"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10"}, true);
    const auto enabledNames = [&] {
        std::string names;
        for (const auto &[name, on] : db.rows())
            names += on ? name + " " : std::string();
        return names;
    };
    store::filetable::RowDisabler disabler(connection);
    for (const qint64 key : {2, 3, 5, 6, 9, 8, 10, 11})
        disabler.queue(key);
    EXPECT_EQ(enabledNames(), "k1 k4 k7 k10 ");
    disabler.flush();
    EXPECT_EQ(enabledNames(), "k1 k4 k7 ");
    // Nothing is left queued to write twice.
    db.addRows({"k11"}, true);
    disabler.flush();
    EXPECT_EQ(enabledNames(), "k1 k4 k7 k11 ");
}

TEST_F(DatasetTest, SnapshotDoesNotSeeOtherWriters)
{
    db.addRows({"a"}, true);
    openOn(all);
    db.addRows({"b"}, true);
    EXPECT_EQ(query.recordCount(), 1);
    openOn(all);
    EXPECT_EQ(query.recordCount(), 2);
}

TEST_F(DatasetTest, NamesAreStoredAsExactBytes)
{
    const std::string odd("\xB0\x61\xFF\n\\-x", 7);
    db.addRows({odd}, true);
    openOn(all);
    EXPECT_EQ(name(), odd);
}

TEST_F(DatasetTest, ClosedDatasetRefusesEveryOperation)
{
    const std::vector<std::pair<const char *, std::function<void()>>> operations = {
        {"record count", [&] { (void)query.recordCount(); }},
        {"first", [&] { query.first(); }},
        {"next", [&] { query.next(); }},
        {"prior", [&] { query.prior(); }},
        {"last", [&] { query.last(); }},
        {"move to", [&] { query.moveTo(0); }},
    };
    for (const auto &[what, operation] : operations) {
        SCOPED_TRACE(what);
        EXPECT_EQ(dataErrorOf(operation),
                  QStringLiteral("ADOQueryTemp: Cannot perform this operation on a closed dataset"));
    }
    EXPECT_TRUE(query.eof());
    EXPECT_FALSE(query.active());
}

TEST_F(DatasetTest, MissingFieldIsAnError)
{
    openOn(all);
    EXPECT_EQ(dataErrorOf([&] { query.fieldByName(QStringLiteral("Nothing")); }),
              QStringLiteral("ADOQueryTemp: Field 'Nothing' not found"));
}

TEST_F(DatasetTest, CloseEndsTheResult)
{
    db.addRows({"a"}, true);
    openOn(all);
    QSignalSpy closed(&query, &Dataset::closed);
    query.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(query.active());
    EXPECT_TRUE(query.eof());
    query.close(); // closing a closed dataset does nothing
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(DatasetTest, NotificationsFollowTheCursor)
{
    db.addRows({"a", "b"}, true);
    QSignalSpy opened(&query, &Dataset::opened);
    QSignalSpy moved(&query, &Dataset::currentChanged);
    openOn(all);
    EXPECT_EQ(opened.count(), 1);
    query.next();
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), 1);
}

// What the snapshot gives back is what the engine gave it: NULL, an empty
// name, a name of every byte value, a long value, a real, an integer, in rows
// enough to span the store's blocks.
TEST_F(DatasetTest, SnapshotKeepsEveryValueAsGiven)
{
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte += char(b);
    const std::string longValue(300000, 'x');
    db.addRows({everyByte, longValue}, true);
    db.exec("INSERT INTO Kelvara(Namelot, FileEnable) VALUES(NULL, 1), (x'', 1), (1.5, 1)");
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i)
        many.push_back("name" + std::to_string(i));
    db.addRows(many, false);
    openOn(all);
    const int names = query.columnIndex(nameColumn);
    const int enable = query.columnIndex(store::filetable::enableColumn);
    ASSERT_EQ(query.recordCount(), 5005);
    EXPECT_EQ(query.valueAt(0, names).toByteArray().toStdString(), everyByte);
    EXPECT_EQ(query.valueAt(1, names).toByteArray().toStdString(), longValue);
    EXPECT_FALSE(query.valueAt(2, names).isValid());
    EXPECT_EQ(query.valueAt(3, names).typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(query.valueAt(3, names).toByteArray().isEmpty());
    EXPECT_EQ(query.valueAt(4, names).typeId(), QMetaType::Double);
    EXPECT_EQ(query.valueAt(5004, names).toByteArray(), QByteArray("name4999"));
    EXPECT_EQ(query.valueAt(5004, enable).typeId(), QMetaType::LongLong);

    // Read in place, as the run reads the list's names: the same bytes, and
    // a value of another kind as its QVariant gives it.
    EXPECT_EQ(query.bytesAt(0, names), std::optional<std::string_view>(everyByte));
    EXPECT_EQ(query.bytesAt(3, names), std::optional<std::string_view>(""));
    EXPECT_EQ(query.bytesAt(2, names), std::nullopt);
    EXPECT_EQ(query.bytesAt(4, names), std::nullopt);
    EXPECT_EQ(query.bytesAt(5004, enable), std::nullopt);
    EXPECT_EQ(query.bytesAt(5005, names), std::nullopt);
    const store::filetable::ListedRows rows = store::filetable::rowsOf(query);
    for (const int row : {0, 1, 2, 3, 4, 5004})
        EXPECT_EQ(rows.name(std::size_t(row)), query.valueAt(row, names).toByteArray().toStdString()) << row;
}

TEST_F(DatasetTest, WriteBatchCommitsOnceAtTheEndAlsoThroughAnError)
{
    db.addRows({"a", "b", "c"}, true);
    openOn(enabled);
    try {
        store::WriteBatch batch(&connection);
        query.first();
        disable();
        query.next();
        disable();
        // Another process sees nothing before the batch ends.
        EXPECT_TRUE(db.rows().at(0).second);
        query.fieldByName(QStringLiteral("Missing"));
    } catch (const DataError &) {
    }
    const auto rows = db.rows();
    EXPECT_FALSE(rows[0].second);
    EXPECT_FALSE(rows[1].second);
    EXPECT_TRUE(rows[2].second);
}

} // namespace
