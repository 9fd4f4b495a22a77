#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using store::Connection;
using store::DataError;
using store::Dataset;

namespace {

const QString all = QStringLiteral("Select * From Kelvara");
const QString enabled = QStringLiteral("Select * From Kelvara Where FileEnable = True");

class DatasetTest : public ::testing::Test {
protected:
    TestDatabase db;
    Connection connection{db.path()};
    Dataset query{QStringLiteral("ADOQueryTemp"), &connection};

    DatasetTest() { query.setWriteTable(store::filetable::table, store::filetable::keyColumn); }

    void openOn(const QString &sql)
    {
        query.close();
        query.clearSql();
        query.addSql(sql);
        query.open();
    }
    std::string name() { return query.fieldByName(QStringLiteral("Namelot")).asBytes().toStdString(); }
    void disable()
    {
        query.edit();
        query.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(false);
        query.post();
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

// Disabling every row of an enabled-rows result visits each once: a posted
// row stays in the result at its place until the next open.
TEST_F(DatasetTest, PostedRowStaysInTheResultUntilReopened)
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

TEST_F(DatasetTest, InsertAtEndOfDataAppendsThePostedRow)
{
    db.addRows({"a"}, false);
    openOn(all);
    query.next();
    ASSERT_TRUE(query.eof());
    for (const char *n : {"x", "y"}) {
        query.insert();
        query.fieldByName(QStringLiteral("Namelot")).setAsBytes(n);
        query.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(true);
        query.post();
        EXPECT_FALSE(query.eof());
        EXPECT_EQ(name(), n);
        EXPECT_GT(query.fieldByName(QStringLiteral("FileIndex")).asInteger(), 0);
        query.next();
        EXPECT_TRUE(query.eof());
    }
    EXPECT_EQ(query.recordCount(), 3);
    const auto rows = db.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], std::make_pair(std::string("x"), true));
    EXPECT_EQ(rows[2], std::make_pair(std::string("y"), true));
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
    openOn(all);
    query.insert();
    query.fieldByName(QStringLiteral("Namelot")).setAsBytes(QByteArray::fromStdString(odd));
    query.post();
    EXPECT_EQ(db.rows().at(0).first, odd);
    openOn(all);
    EXPECT_EQ(name(), odd);
}

TEST_F(DatasetTest, ClosedDatasetRefusesEveryOperation)
{
    const std::vector<std::pair<const char *, std::function<void()>>> operations = {
        {"record count", [&] { (void)query.recordCount(); }},
        {"first", [&] { query.first(); }},
        {"next", [&] { query.next(); }},
        {"edit", [&] { query.edit(); }},
        {"insert", [&] { query.insert(); }},
    };
    for (const auto &[what, operation] : operations) {
        SCOPED_TRACE(what);
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const DataError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("ADOQueryTemp: Cannot perform this operation on a closed dataset"));
        }
    }
    EXPECT_TRUE(query.eof());
    EXPECT_FALSE(query.active());
}

TEST_F(DatasetTest, MissingFieldIsAnError)
{
    openOn(all);
    try {
        query.fieldByName(QStringLiteral("Nothing"));
        ADD_FAILURE() << "no error";
    } catch (const DataError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("ADOQueryTemp: Field 'Nothing' not found"));
    }
}

TEST_F(DatasetTest, AssigningOutsideEditIsRefused)
{
    db.addRows({"a"}, true);
    openOn(all);
    EXPECT_THROW(query.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(false), DataError);
    EXPECT_TRUE(db.rows().at(0).second);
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

TEST_F(DatasetTest, NotificationsFollowTheCursorAndTheRows)
{
    db.addRows({"a", "b"}, true);
    QSignalSpy opened(&query, &Dataset::opened);
    QSignalSpy moved(&query, &Dataset::currentChanged);
    QSignalSpy changed(&query, &Dataset::rowChanged);
    QSignalSpy appended(&query, &Dataset::rowAppended);
    openOn(all);
    EXPECT_EQ(opened.count(), 1);
    query.next();
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), 1);
    disable();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    query.next();
    query.insert();
    query.post();
    ASSERT_EQ(appended.count(), 1);
    EXPECT_EQ(appended.at(0).at(0).toInt(), 2);
}

// Walks under disabled controls tell the listeners where the cursor ended,
// once, when the outermost scope ends, and nothing when it did not move.
TEST_F(DatasetTest, DisabledControlsAnnounceOnlyWhereTheCursorEnded)
{
    db.addRows({"a", "b", "c"}, true);
    openOn(all);
    QSignalSpy moved(&query, &Dataset::currentChanged);
    {
        store::ControlsDisabled outer(query);
        {
            store::ControlsDisabled inner(query);
            query.next();
            query.next();
        }
        EXPECT_TRUE(moved.isEmpty());
        EXPECT_EQ(query.recNo(), 2);
    }
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 2);
    {
        store::ControlsDisabled quiet(query);
        query.next(); // on the last row: end of data, the cursor stays
    }
    EXPECT_EQ(moved.count(), 1);
    query.first();
    EXPECT_EQ(moved.count(), 2);
}

// What the snapshot gives back is what the engine or the post gave it: NULL,
// an empty name, a name of every byte value, a long value, a posted boolean,
// in rows enough to span the store's blocks.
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
    const int names = query.columnIndex(QStringLiteral("Namelot"));
    const int enable = query.columnIndex(QStringLiteral("FileEnable"));
    ASSERT_EQ(query.recordCount(), 5005);
    EXPECT_EQ(query.valueAt(0, names).toByteArray().toStdString(), everyByte);
    EXPECT_EQ(query.valueAt(1, names).toByteArray().toStdString(), longValue);
    EXPECT_FALSE(query.valueAt(2, names).isValid());
    EXPECT_EQ(query.valueAt(3, names).typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(query.valueAt(3, names).toByteArray().isEmpty());
    EXPECT_EQ(query.valueAt(4, names).typeId(), QMetaType::Double);
    EXPECT_EQ(query.valueAt(5004, names).toByteArray(), QByteArray("name4999"));
    EXPECT_EQ(query.valueAt(5004, enable).typeId(), QMetaType::LongLong);

    query.moveTo(5004);
    query.edit();
    query.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(true);
    EXPECT_EQ(name(), "name4999"); // a column not assigned reads as stored
    query.post();
    EXPECT_EQ(query.valueAt(5004, enable), QVariant(true));
    EXPECT_EQ(query.valueAt(5004, names).toByteArray(), QByteArray("name4999"));
    EXPECT_TRUE(db.rows().at(5004).second);
}

// A posted insert holds what the table stored, as a fresh open reads it: the
// key the engine gave, defaults of columns left out, values as the column's
// type converts them, and whatever a trigger changed, also when the schema
// changes between two inserts.
TEST_F(DatasetTest, InsertedRowHoldsWhatTheTableStored)
{
    struct Case {
        const char *what;
        const char *schema;       // run before the dataset opens
        const char *betweenPosts; // run by another connection between the two inserts
    };
    const Case cases[] = {
        {"the program's own table", "", ""},
        {"a column left to its default", "ALTER TABLE Kelvara ADD COLUMN Note TEXT DEFAULT 'n';", ""},
        {"a generated column", "ALTER TABLE Kelvara ADD COLUMN Twice INTEGER GENERATED ALWAYS AS (FileIndex * 2);", ""},
        {"a text column given a number",
         "DROP TABLE Kelvara; CREATE TABLE Kelvara(FileIndex INTEGER PRIMARY KEY, Namelot BLOB, FileEnable TEXT);", ""},
        {"a real column given a number",
         "DROP TABLE Kelvara; CREATE TABLE Kelvara(FileIndex INTEGER PRIMARY KEY, Namelot BLOB, FileEnable REAL);", ""},
        {"a key that is not the rowid",
         "DROP TABLE Kelvara; CREATE TABLE Kelvara(FileIndex INTEGER PRIMARY KEY DESC, Namelot BLOB, FileEnable INT);",
         ""},
        {"a trigger that changes the row",
         "CREATE TRIGGER Mark AFTER INSERT ON Kelvara BEGIN"
         " UPDATE Kelvara SET Namelot = x'5A' WHERE FileIndex = new.FileIndex; END;",
         ""},
        {"a trigger made between the posts", "",
         "CREATE TRIGGER Mark AFTER INSERT ON Kelvara BEGIN"
         " UPDATE Kelvara SET Namelot = x'5A' WHERE FileIndex = new.FileIndex; END;"},
        {"a column added between the posts", "", "ALTER TABLE Kelvara ADD COLUMN Note TEXT DEFAULT 'n';"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDatabase fresh;
        fresh.exec(c.schema);
        Connection freshConnection{fresh.path()};
        Dataset inserts{QStringLiteral("ADOQueryTemp"), &freshConnection};
        inserts.setWriteTable(store::filetable::table, store::filetable::keyColumn);
        inserts.addSql(all);
        inserts.open();
        std::vector<std::vector<QVariant>> posted;
        for (const char *n : {"x", "y"}) {
            if (n[0] == 'y')
                fresh.exec(c.betweenPosts);
            inserts.insert();
            inserts.fieldByName(QStringLiteral("Namelot")).setAsBytes(n);
            inserts.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(true);
            inserts.post();
            std::vector<QVariant> row;
            for (int column = 0; column < int(inserts.columnNames().size()); ++column)
                row.push_back(inserts.valueAt(inserts.recNo(), column));
            posted.push_back(row);
        }

        Dataset reread{QStringLiteral("ADOQuery1"), &freshConnection};
        reread.addSql(all);
        reread.open();
        ASSERT_EQ(reread.recordCount(), 2);
        for (int r = 0; r < 2; ++r) {
            SCOPED_TRACE(r);
            for (int column = 0; column < int(inserts.columnNames().size()); ++column) {
                SCOPED_TRACE(inserts.columnNames()[column].toStdString());
                const QVariant want = reread.valueAt(r, reread.columnIndex(inserts.columnNames()[column]));
                const QVariant got = posted[std::size_t(r)][std::size_t(column)];
                EXPECT_EQ(got.typeId(), want.typeId());
                EXPECT_EQ(got, want);
            }
        }
        if (std::string(c.what).find("trigger") != std::string::npos) {
            EXPECT_EQ(posted.back()[std::size_t(inserts.columnIndex(QStringLiteral("Namelot")))].toByteArray(),
                      QByteArray("Z"));
        }
    }
}

// A row deleted behind the dataset's back cannot be updated: an error, not
// a silent success.
TEST_F(DatasetTest, PostOfAVanishedRowIsAnError)
{
    db.addRows({"a"}, true);
    openOn(all);
    db.exec("DELETE FROM Kelvara");
    query.edit();
    query.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(false);
    EXPECT_THROW(query.post(), DataError);
}

// A post writes the table the dataset was told to write, whatever its query
// reads: here a view, which cannot be written itself.
TEST_F(DatasetTest, PostWritesTheWriteTableWhateverTheQueryReads)
{
    db.addRows({"a", "b"}, true);
    db.exec("CREATE VIEW Listed AS SELECT * FROM Kelvara WHERE FileEnable");
    openOn(QStringLiteral("Select * From Listed"));
    query.next();
    disable();
    query.insert();
    query.fieldByName(QStringLiteral("Namelot")).setAsBytes("c");
    query.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(true);
    query.post();
    EXPECT_EQ(name(), "c");
    EXPECT_EQ(db.rows(), (std::vector<std::pair<std::string, bool>>{{"a", true}, {"b", false}, {"c", true}}));
}

// Without a table to write, or without its key in the result, a post is
// refused and writes nothing.
TEST_F(DatasetTest, PostWithoutATableOrItsKeyIsRefused)
{
    struct Case {
        const char *what;
        QString table, key, sql;
        QString error;
    };
    const Case cases[] = {
        {"no write table", QString(), QString(), all, QStringLiteral("q: Cannot update: the query names no table")},
        {"no key in the result", store::filetable::table, store::filetable::keyColumn,
         QStringLiteral("Select Namelot, FileEnable From Kelvara"),
         QStringLiteral("q: Cannot update: the result has no FileIndex")},
    };
    db.addRows({"a"}, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Dataset bare{QStringLiteral("q"), &connection};
        bare.setWriteTable(c.table, c.key);
        bare.addSql(c.sql);
        bare.open();
        bare.edit();
        bare.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(false);
        try {
            bare.post();
            ADD_FAILURE() << "no error";
        } catch (const DataError &e) {
            EXPECT_EQ(e.text(), c.error);
        }
        EXPECT_EQ(db.rows(), (std::vector<std::pair<std::string, bool>>{{"a", true}}));
    }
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
