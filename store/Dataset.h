#pragma once

#include "store/RowStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace store {

class Connection;
class Dataset;

// One column of the current row, reached by name through Dataset::fieldByName.
class Field {
public:
    // The current row's value, as the snapshot holds it (see RowStore); an
    // invalid QVariant when there is no current row.
    QVariant value() const;

private:
    friend class Dataset;
    Field(const Dataset *dataset, int column) : dataset_(dataset), column_(column) {}
    const Dataset *dataset_;
    int column_;
};

// A query whose result is a read-only snapshot held in memory, with a cursor:
// open runs the SELECT and keeps every row; the record count is exact. Writes
// to the table, by this process or another, are not seen until the query is
// reopened.
//
// Operations that need an open result throw DataError
// "<name>: Cannot perform this operation on a closed dataset".
class Dataset : public QObject {
    Q_OBJECT
public:
    explicit Dataset(const QString &name, Connection *connection = nullptr, QObject *parent = nullptr);
    ~Dataset() override;

    const QString &name() const { return name_; }
    Connection *connection() const { return connection_; }
    void setConnection(Connection *connection);

    // The SQL text, as lines.
    void clearSql();
    void addSql(const QString &line);
    QString sql() const { return sql_.join(QLatin1Char('\n')); }

    void open();
    void close();
    bool active() const { return active_; }

    int recordCount() const;
    // The current row's index in the result (0-based), -1 when there is none.
    int recNo() const { return active() && rowCount_ > 0 ? current_ : -1; }
    bool eof() const { return eof_; }

    void first();
    void next();
    void prior();
    void last();
    // Makes row `row` current (the grid's navigation); clamped to the result.
    void moveTo(int row);

    // Throws DataError "<name>: Field '<field>' not found" when the result
    // has no such column.
    Field fieldByName(const QString &name) const;
    // -1 when the result has no such column.
    int columnIndex(const QString &name) const;
    const QStringList &columnNames() const { return columns_; }
    // Any row's value without moving the cursor (what the grid paints).
    QVariant valueAt(int row, int column) const;
    // A text or BLOB value in place, for reading a long list without a copy
    // of every value; none for a value of another kind or out of range.
    std::optional<std::string_view> bytesAt(int row, int column) const;

signals:
    void opened();
    void closed();
    void currentChanged(int row);

private:
    [[noreturn]] void raise(const QString &message) const;
    void checkActive() const;
    void setCurrent(int row);
    bool holds(int row, int column) const
    {
        return row >= 0 && row < rowCount_ && column >= 0 && column < columns_.size();
    }
    std::size_t cellIndex(int row, int column) const
    {
        return std::size_t(row) * std::size_t(columns_.size()) + std::size_t(column);
    }

    QString name_;
    Connection *connection_ = nullptr;
    QStringList sql_;
    QStringList columns_;
    RowStore cells_;
    int rowCount_ = 0;
    int current_ = -1;
    bool eof_ = true;
    bool active_ = false;
};

} // namespace store
