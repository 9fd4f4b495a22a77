#include "store/FileTable.h"
#include "store/WriteBatch.h"

#include "store/Bytes.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/PublicFunction.h"
#include "store/Statement.h"

#include <sqlite3.h>

#include <limits>
#include <optional>

namespace store::filetable {

namespace {

// A statement on the table, its names spelt by the table's vocabulary:
// %1 the table, %2 the key, %3 the name, %4 the enable column.
QByteArray sqlOf(QString text)
{
    return text.replace(QLatin1String("%1"), table)
        .replace(QLatin1String("%2"), keyColumn)
        .replace(QLatin1String("%3"), nameColumn)
        .replace(QLatin1String("%4"), enableColumn)
        .toUtf8();
}

// The keys of every row of an open query's snapshot, in its order. A closed
// query raises its closed-dataset error.
std::vector<qint64> keysOf(const Dataset &query)
{
    const int rows = query.recordCount();
    const int column = query.columnIndex(keyColumn);
    std::vector<qint64> keys;
    if (column < 0)
        return keys;
    keys.reserve(std::size_t(rows));
    for (int row = 0; row < rows; ++row)
        keys.push_back(query.valueAt(row, column).toLongLong());
    return keys;
}

// The search's two writes, each prepared once.
class ListWriter {
public:
    explicit ListWriter(Connection &connection)
        : connection_(connection),
          update_(connection.handle(), sqlOf(QStringLiteral("Update %1 Set %3 = ?1, %4 = 1 Where %2 = ?2"))),
          insert_(connection.handle(), sqlOf(QStringLiteral("Insert Into %1 (%3, %4) Values (?1, 1)")))
    {
    }

    void update(qint64 key, std::string_view name)
    {
        connection_.aboutToWrite();
        update_.bindBlob(1, name);
        update_.bindInt64(2, key);
        update_.run();
        update_.reset();
    }

    qint64 insert(std::string_view name)
    {
        connection_.aboutToWrite();
        insert_.bindBlob(1, name);
        insert_.run();
        insert_.reset();
        return sqlite3_last_insert_rowid(connection_.handle());
    }

private:
    Connection &connection_;
    Statement update_, insert_;
};

} // namespace

const QByteArray createStatement = sqlOf("CREATE TABLE %1("
                                         " %2 INTEGER PRIMARY KEY AUTOINCREMENT,"
                                         " %3 BLOB,"
                                         " %4 BOOLEAN NOT NULL DEFAULT FALSE);");

void RowValues::add(qint64 key, std::string_view name)
{
    keys_.push_back(key);
    bytes_.append(name);
    ends_.push_back(bytes_.size());
}

ListedRows::ListedRows(const Dataset &list) : list_(&list)
{
    if (!list.active())
        return;
    keyColumn_ = list.columnIndex(keyColumn);
    nameColumn_ = list.columnIndex(nameColumn);
    if (keyColumn_ >= 0 && nameColumn_ >= 0)
        count_ = std::size_t(list.recordCount());
}

qint64 ListedRows::key(std::size_t i) const
{
    return list_->valueAt(int(i), keyColumn_).toLongLong();
}

std::string ListedRows::name(std::size_t i) const
{
    // The run reads every name a few times: read in place, not through a
    // QVariant and a QByteArray of its own each time.
    if (const std::optional<std::string_view> bytes = list_->bytesAt(int(i), nameColumn_))
        return std::string(*bytes);
    const QByteArray bytes = list_->valueAt(int(i), nameColumn_).toByteArray();
    return stringOf(bytes);
}

int rowOf(const Dataset &list, qint64 key)
{
    const int column = list.active() ? list.columnIndex(keyColumn) : -1;
    if (column < 0)
        return -1;
    for (int row = 0; row < list.recordCount(); ++row)
        if (list.valueAt(row, column).toLongLong() == key)
            return row;
    return -1;
}

std::optional<int> writeList(Dataset &scratch, const std::function<bool(std::string_view &name)> &next,
                             const std::function<void(qint64 key, std::string_view name)> &written,
                             const std::function<bool()> &whole)
{
    ReopenQuery(&scratch, allRowsQuery, openFailedText);
    // Every write goes into one transaction; an error on its way out still
    // commits what was written before it.
    WriteBatch batch(scratch.connection());

    std::vector<qint64> reused;
    std::optional<ListWriter> writer;
    std::size_t count = 0;
    std::string_view name;
    while (next(name)) {
        if (!writer) {
            // A closed query raises its closed-dataset error, and a table
            // without the columns the writes name raises the query's own
            // error for the first of them, before any write.
            scratch.recordCount();
            for (const QString &column : {nameColumn, enableColumn, keyColumn})
                scratch.fieldByName(column);
            reused = keysOf(scratch);
            writer.emplace(*scratch.connection());
        }
        const qint64 key = count < reused.size() ? reused[count] : writer->insert(name);
        if (count < reused.size())
            writer->update(key, name);
        if (written)
            written(key, name);
        ++count;
    }
    if (whole && !whole()) {
        writer.reset();
        batch.abandon();
        return std::nullopt;
    }
    if (scratch.active()) {
        if (!writer)
            reused = keysOf(scratch);
        RowDisabler disabler(*scratch.connection());
        for (std::size_t i = count; i < reused.size(); ++i)
            disabler.queue(reused[i]);
        disabler.flush();
    }
    batch.commit();
    return int(count);
}

struct RowDisabler::Prepared {
    Connection::Prepared statement;
};

RowDisabler::RowDisabler(Connection &connection) : connection_(connection)
{
    // The key is the table's rowid: integers only, so that a range of keys
    // that follow one another names those rows and no other.
    prepared_.reset(
        new Prepared{connection.prepared(sqlOf(QStringLiteral("Update %1 Set %4 = 0 Where %2 Between ?1 And ?2")))});
}

RowDisabler::~RowDisabler() = default;

void RowDisabler::disable(qint64 key)
{
    flush();
    write(key, key);
}

void RowDisabler::queue(qint64 key)
{
    if (first_ <= last_ && last_ != std::numeric_limits<qint64>::max() && key == last_ + 1) {
        last_ = key;
        return;
    }
    flush();
    first_ = last_ = key;
}

void RowDisabler::flush()
{
    if (first_ > last_)
        return;
    const qint64 first = first_, last = last_;
    first_ = 1;
    last_ = 0;
    write(first, last);
}

void RowDisabler::write(qint64 first, qint64 last)
{
    connection_.aboutToWrite();
    Statement &statement = *prepared_->statement;
    statement.bindInt64(1, first);
    statement.bindInt64(2, last);
    statement.run();
    statement.reset();
}

void disableEnabledRows(Dataset &scratch)
{
    ReopenQuery(&scratch, listQuery, openFailedText);
    const std::vector<qint64> keys = keysOf(scratch);
    if (keys.empty())
        return;
    WriteBatch batch(scratch.connection());
    RowDisabler disabler(*scratch.connection());
    for (const qint64 key : keys)
        disabler.queue(key);
    disabler.flush();
    batch.commit();
}

} // namespace store::filetable
