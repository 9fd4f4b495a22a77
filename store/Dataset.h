#pragma once

#include "store/RowStore.h"
#include "store/RowWriter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace store {

class Connection;
class Dataset;

// One column of the current row, reached by name through Dataset::fieldByName.
// Reading works on any current row; assigning only while the row is being
// edited or inserted.
class Field {
public:
    const QString &fieldName() const;
    bool isNull() const;
    QVariant value() const;
    QByteArray asBytes() const;   // the stored bytes of a text or BLOB value
    bool asBoolean() const;
    qint64 asInteger() const;
    void setAsBytes(const QByteArray &bytes);
    void setAsBoolean(bool value);

private:
    friend class Dataset;
    Field(Dataset *dataset, int column) : dataset_(dataset), column_(column) {}
    Dataset *dataset_;
    int column_;
};

// A query whose result is a snapshot held in memory: open runs the SELECT and
// keeps every row; the record count is exact; a posted row is written at once
// to the table set by setWriteTable (found by its key column) and stays in the
// result at its place; an inserted row joins the result after all others.
// Changes made through another dataset are not seen until this one is
// reopened.
//
// Operations that need an open result throw DataError
// "<name>: Cannot perform this operation on a closed dataset".
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Dataset(const QString &name, Connection *connection = nullptr,
                     QObject *parent = nullptr);
    ~Dataset() override;

    const QString &name() const { return name_; }
    Connection *connection() const { return connection_; }
    void setConnection(Connection *connection);

    // The table that posts write and its key column, by which an edited row
    // is found. Without one, a post fails: the query's text is never parsed
    // for a table name.
    void setWriteTable(const QString &table, const QString &keyColumn);

    // The SQL text, as lines.
    void clearSql();
    void addSql(const QString &line);
    QString sql() const { return sql_.join(QLatin1Char('\n')); }

    void open();
    void close();
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }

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

    void edit();
    void insert();
    void post();
    void cancel();

    Field fieldByName(const QString &name);
    // -1 when the result has no such column.
    int columnIndex(const QString &name) const;
    const QStringList &columnNames() const { return columns_; }
    // Any row's value without moving the cursor (what the grid paints).
    QVariant valueAt(int row, int column) const;

    // While controls are disabled (a count: scopes nest), moves of the cursor
    // are not announced one by one; when the last scope ends, the listeners
    // learn the cursor's place once, if it moved. A walk over a long list
    // would otherwise make a view follow, and scroll to, every row of it,
    // none of which it gets to paint before the walk ends.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return controlsDisabled_ > 0; }

signals:
    void opened();
    void closed();
    void currentChanged(int row);
    void rowChanged(int row);
    void rowAppended(int row);

private:
    friend class Field;
    [[noreturn]] void raise(const QString &message) const;
    void checkActive() const;
    void checkEditing() const;
    // Posts a pending edit or insert before the cursor moves, as a dataset
    // that leaves a row it was editing must.
    void checkBrowseMode();
    void setCurrent(int row);
    std::size_t cellIndex(int row, int column) const { return std::size_t(row) * std::size_t(columns_.size()) + std::size_t(column); }

    QString name_;
    Connection *connection_ = nullptr;
    QStringList sql_;
    QStringList columns_;
    int keyColumn_ = -1; // the write table's key in the result, or -1
    RowStore cells_;
    int rowCount_ = 0;
    int current_ = -1;
    bool eof_ = true;
    State state_ = State::Inactive;
    // The values assigned to the row being edited or inserted; a column not
    // assigned reads as the row's stored value (edit) or as NULL (insert).
    std::vector<QVariant> buffer_;
    std::vector<bool> assigned_;
    RowWriter writer_;
    int controlsDisabled_ = 0;
    bool cursorMovedQuietly_ = false;
};

// Disables a dataset's controls for its lifetime (see Dataset::disableControls).
class ControlsDisabled {
public:
    explicit ControlsDisabled(Dataset &dataset) : dataset_(dataset) { dataset_.disableControls(); }
    ~ControlsDisabled() { dataset_.enableControls(); }
    ControlsDisabled(const ControlsDisabled &) = delete;
    ControlsDisabled &operator=(const ControlsDisabled &) = delete;

private:
    Dataset &dataset_;
};

} // namespace store
