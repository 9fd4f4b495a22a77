#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// Throws the data layer's error for an engine return code other than
// SQLITE_OK, with the engine's text: the handle's message, or the code's own
// text when there is no handle (an open that got none). Every call into the
// engine whose failure matters goes through here.
void check(sqlite3 *db, int ret);

// One prepared statement: prepared when made, finalized when destroyed.
// Errors of the engine become DataError through check().
class Statement {
public:
    Statement() = default;
    // Prepares the first statement of `sql` (UTF-8); the rest is ignored.
    Statement(sqlite3 *db, const char *sql, int bytes = -1);
    Statement(sqlite3 *db, const QByteArray &sql) : Statement(db, sql.constData(), int(sql.size())) {}
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // False when the text held no statement (only blanks or comments).
    explicit operator bool() const { return stmt_ != nullptr; }

    // True while a row is available, false once the statement has finished.
    // A failure resets the statement, so that it holds no lock, and throws.
    bool step();
    // Steps to the end, whatever rows come: for statements run for their effect.
    void run();
    // Makes the statement ready to run again, with every parameter NULL.
    void reset();

    // Parameters count from 1.
    void bindNull(int index);
    void bindInt64(int index, std::int64_t value);
    // The bytes as a BLOB, copied: they need not outlive the call.
    void bindBlob(int index, const QByteArray &bytes);
    void bindBlob(int index, std::string_view bytes);

    // Columns count from 0 and read the current row.
    int columnCount() const;
    QString columnName(int column) const;
    bool columnIsNull(int column) const;
    std::int64_t columnInt64(int column) const;
    // The stored bytes of a text or BLOB value.
    QByteArray columnBytes(int column) const;

    sqlite3_stmt *handle() const { return stmt_; }
    sqlite3 *database() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
};

} // namespace store
