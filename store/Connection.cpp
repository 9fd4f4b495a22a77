#include "store/Connection.h"

#include "store/DataError.h"

#include "platform/Path.h"

#include <sqlite3.h>

namespace store {

Connection::Connection(const QString &fileName, QObject *parent) : QObject(parent)
{
    // Bytes, not QString: the working directory may hold bytes that are not
    // valid in the locale's character set, and the file must be found anyway.
    const QByteArray name = fileName.toLocal8Bit();
    filePath_ = name.startsWith('/') ? name
                                     : QByteArray::fromStdString(platform::currentDirectory()) + '/' + name;
}

Connection::~Connection()
{
    close();
}

void Connection::ensureOpen()
{
    if (db_)
        return;
    // mode=rw: the program must never create Namelot.mdb; a missing file is a
    // failed open. The URI form is the only way to say so to the engine.
    const QByteArray uri = "file:" + filePath_.toPercentEncoding("/") + "?mode=rw";
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DataError(text);
    }
    sqlite3_busy_timeout(db, busyTimeoutMs_);
    sqlite3_extended_result_codes(db, 1);
    // Reading the schema proves the file is a database before anything relies
    // on it; a file that is not ours is refused here, and left as it was.
    char *err = nullptr;
    if (sqlite3_exec(db, "PRAGMA schema_version; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &err) != SQLITE_OK) {
        const QString text = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        sqlite3_close(db);
        throw DataError(text);
    }
    db_ = db;
}

void Connection::close()
{
    if (!db_)
        return;
    if (inTransaction_) {
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        inTransaction_ = false;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Connection::setBusyTimeout(int milliseconds)
{
    busyTimeoutMs_ = milliseconds;
    if (db_)
        sqlite3_busy_timeout(db_, milliseconds);
}

void Connection::exec(const char *sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString text = QString::fromUtf8(err ? err : sqlite3_errmsg(db_));
        sqlite3_free(err);
        throw DataError(text);
    }
}

void Connection::beginBatch()
{
    ++batchDepth_;
}

void Connection::endBatch()
{
    if (--batchDepth_ > 0 || !inTransaction_)
        return;
    inTransaction_ = false;
    if (db_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // A commit that cannot finish now (another process reading in a
        // rollback-journal database) is retried once the busy timeout has run
        // out; what cannot be committed is rolled back by the engine, never
        // half-written.
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Connection::aboutToWrite()
{
    ensureOpen();
    if (batchDepth_ > 0 && !inTransaction_) {
        // IMMEDIATE takes the write lock now, waiting up to the busy timeout
        // for another writer, so the batch's first post fails cleanly if the
        // file stays locked.
        exec("BEGIN IMMEDIATE");
        inTransaction_ = true;
    }
}

WriteBatch::WriteBatch(Connection *connection) : connection_(connection)
{
    if (connection_)
        connection_->beginBatch();
}

WriteBatch::~WriteBatch()
{
    if (connection_)
        connection_->endBatch();
}

} // namespace store
