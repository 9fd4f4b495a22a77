#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

class Connection;
class Dataset;

// The file-list table's vocabulary: the file that holds it, its name, its
// columns, the queries that read it, the text shown when they cannot be
// opened, and the operations the search and the runs perform on its rows by
// key. No other unit spells any of them.
namespace filetable {

// The database file that holds the table: a bare name, found in the working
// directory the program starts in.
inline const QString databaseFile = QStringLiteral("Namelot.mdb");

inline const QString table = QStringLiteral("Kelvara");
inline const QString keyColumn = QStringLiteral("FileIndex");
inline const QString nameColumn = QStringLiteral("Namelot");
inline const QString enableColumn = QStringLiteral("FileEnable");

// The list: the enabled rows, in key order.
inline const QString listQuery = QStringLiteral("Select * From Kelvara Where FileEnable = True");
// Every row, in key order: the rows a search reuses.
inline const QString allRowsQuery = QStringLiteral("Select * From Kelvara");

inline const QString openFailedText = QStringLiteral("数据库打开失败");

// The statement that makes the table in an empty database.
extern const QByteArray createStatement;

// The key of row `i` of a list held apart from the table: the table's keys
// count up from 1 (AUTOINCREMENT), so these, below zero and rising with `i`,
// name no row of it, and a run over such a list disables none.
constexpr qint64 detachedKey(std::size_t i)
{
    return std::numeric_limits<qint64>::min() / 2 + qint64(i);
}

// Rows of the table as the runs take them: each one's key and name (bytes),
// in list order, read as plain values.
class Rows {
public:
    virtual ~Rows() = default;
    virtual std::size_t size() const = 0;
    virtual qint64 key(std::size_t i) const = 0;
    virtual std::string name(std::size_t i) const = 0;
    bool empty() const { return size() == 0; }
};

// Rows held apart from any query: the names sit in one block, so that a
// million rows cost their names and 16 bytes a row.
class RowValues final : public Rows {
public:
    std::size_t size() const override { return keys_.size(); }
    qint64 key(std::size_t i) const override { return keys_[i]; }
    std::string name(std::size_t i) const override
    {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return bytes_.substr(begin, ends_[i] - begin);
    }
    void add(qint64 key, std::string_view name);

private:
    std::vector<qint64> keys_;
    std::vector<std::size_t> ends_;
    std::string bytes_;
};

// The rows of a list query's snapshot (its key and name columns), read from
// it as they are asked for, without moving its cursor: a run over the list
// the window shows holds no second copy of it. None when the query is closed
// or lacks either column. The query must keep its snapshot while these are
// read.
class ListedRows final : public Rows {
public:
    explicit ListedRows(const Dataset &list);
    std::size_t size() const override { return count_; }
    qint64 key(std::size_t i) const override;
    std::string name(std::size_t i) const override;

private:
    const Dataset *list_;
    int keyColumn_ = -1, nameColumn_ = -1;
    std::size_t count_ = 0;
};

inline ListedRows rowsOf(const Dataset &list)
{
    return ListedRows(list);
}

// The index of the row of key `key` in a list query's snapshot; -1 when it
// holds none.
int rowOf(const Dataset &list, qint64 key);

// Writes a list the way a search does: `scratch` is reopened on every row of
// the table (its failure text shown as any reopen shows it), and the names
// that `next` yields (it sets its argument and returns true, or returns false
// when there are no more) go into those rows in key order, enabled, new rows
// added when they run out, and every later row disabled. A name need only
// stay valid until `next` is called again. `written` hears of each row as it
// is written: its key and its name. One transaction for all of it. Errors of
// the data layer propagate (a scratch that could not be opened raises its
// closed-dataset error at the first name); every row written before one stays
// written. Returns how many names were written.
//
// `whole`, when given, is asked once `next` has no more: false (the names
// ended early, on an error) rolls every write back, the table stays as it
// was, and nullopt is returned.
std::optional<int> writeList(Dataset &scratch, const std::function<bool(std::string_view &name)> &next,
                             const std::function<void(qint64 key, std::string_view name)> &written = {},
                             const std::function<bool()> &whole = {});

// Disables the rows of the given keys, in the caller's write batch if one is
// held. A row that is gone is no error: there is nothing left to disable.
class RowDisabler {
public:
    explicit RowDisabler(Connection &connection);
    ~RowDisabler();
    RowDisabler(const RowDisabler &) = delete;
    RowDisabler &operator=(const RowDisabler &) = delete;
    // Disables the row now (and first those queued).
    void disable(qint64 key);
    // Queues the row: keys that follow one another are disabled by one write
    // over their range, made when a key breaks the range or at flush(), and
    // not before. A list of a hundred thousand rows usually holds one range.
    void queue(qint64 key);
    // Disables the rows queued. What a write of the data layer raises, this
    // raises.
    void flush();

private:
    void write(qint64 first, qint64 last);

    struct Prepared;
    Connection &connection_;
    std::unique_ptr<Prepared> prepared_;
    // The range queued: none while first_ > last_.
    qint64 first_ = 1, last_ = 0;
};

// Disables every enabled row, as the start does: `scratch` is reopened on the
// list (its failure text shown as any reopen shows it; a scratch that could
// not be opened then raises its closed-dataset error), and its rows are
// disabled in one transaction.
void disableEnabledRows(Dataset &scratch);

} // namespace filetable
} // namespace store
