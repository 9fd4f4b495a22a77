#include "store/Statement.h"

#include "store/Bytes.h"

#include "store/DataError.h"

#include <sqlite3.h>

#include <utility>

namespace store {

void check(sqlite3 *db, int ret)
{
    if (ret == SQLITE_OK)
        return;
    // The handle's message belongs to its last failed call; when nothing
    // failed on it (or there is no handle), the code's own text is the best
    // there is.
    const char *text = db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(ret);
    throw DataError(QString::fromUtf8(text));
}

Statement::Statement(sqlite3 *db, const char *sql, int bytes) : db_(db)
{
    check(db, sqlite3_prepare_v2(db, sql, bytes, &stmt_, nullptr));
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement &&other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is made from the engine's message first; the reset runs as
    // it is thrown.
    struct ResetOnExit {
        sqlite3_stmt *stmt;
        ~ResetOnExit() { sqlite3_reset(stmt); }
    } resetOnExit{stmt_};
    check(db_, rc);
    return false;
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::bindNull(int index)
{
    check(db_, sqlite3_bind_null(stmt_, index));
}

void Statement::bindInt64(int index, std::int64_t value)
{
    check(db_, sqlite3_bind_int64(stmt_, index, value));
}

void Statement::bindBlob(int index, const QByteArray &bytes)
{
    bindBlob(index, viewOf(bytes));
}

void Statement::bindBlob(int index, std::string_view bytes)
{
    // An empty value may have no data pointer, which the engine would bind
    // as NULL; an empty value is still a value.
    static const char empty[1] = {0};
    check(db_,
          sqlite3_bind_blob(stmt_, index, bytes.empty() ? empty : bytes.data(), int(bytes.size()), SQLITE_TRANSIENT));
}

int Statement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

bool Statement::columnIsNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::columnInt64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

QByteArray Statement::columnBytes(int column) const
{
    // The pointer first, then the size: that order leaves the value as it is
    // stored, whatever its type.
    const void *data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return QByteArray(static_cast<const char *>(data), size);
}

} // namespace store
