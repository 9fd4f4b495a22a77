#pragma once

#include "store/RowStore.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3_stmt;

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
// keeps every row; the record count is exact; a posted row is written to its
// table row at once (by its key, FileIndex) and stays in the result at its
// place; an inserted row joins the result after all others. Changes made
// through another dataset are not seen until this one is reopened.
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
    // A statement of the posts (a write, or the read-back of an inserted
    // row), kept while the dataset is open. `key` tells the kind of statement
    // and which columns it binds, so that a post finds its statement without
    // composing the SQL text again.
    struct Prepared {
        std::string key;
        sqlite3_stmt *stmt = nullptr;
        std::vector<int> columns; // for a read-back: our column -> the result's, or -1
        // For an insert: the engine's count of this statement's preparations
        // when the table's shape was last looked at (see InsertShape).
        int shapeSeenAt = -1;
    };
    // What an inserted row holds, as far as the table's schema tells it
    // without reading the row back: true in `plain` when the table has no
    // trigger and no generated or hidden column, so that each stored value is
    // the one bound or, for the rowid's own column, the new rowid.
    struct InsertShape {
        bool plain = false;
        int rowidColumn = -1;       // our column that is the rowid, or -1
        std::vector<char> affinity; // per our column; 0 for one not in the table
    };
    InsertShape readInsertShape() const;
    // Whether the row just inserted by `insert` holds exactly the assigned
    // values, so that it need not be read back.
    bool insertKeepsValues(Prepared &insert);
    void readBackInsertedRow(qint64 rowid);
    // The statement of `key`, reset and unbound; null when not prepared yet.
    Prepared *cachedStatement(const std::string &key);
    Prepared &prepareStatement(const std::string &key, const QString &sqlText);
    std::string statementKey(char kind) const;
    void finalizeStatements();
    std::size_t cellIndex(int row, int column) const { return std::size_t(row) * std::size_t(columns_.size()) + std::size_t(column); }

    QString name_;
    Connection *connection_ = nullptr;
    QStringList sql_;
    QString table_;
    QStringList columns_;
    int keyColumn_ = -1;
    RowStore cells_;
    int rowCount_ = 0;
    int current_ = -1;
    bool eof_ = true;
    State state_ = State::Inactive;
    // The values assigned to the row being edited or inserted; a column not
    // assigned reads as the row's stored value (edit) or as NULL (insert).
    std::vector<QVariant> buffer_;
    std::vector<bool> assigned_;
    std::vector<Prepared> statements_;
    InsertShape insertShape_;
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
