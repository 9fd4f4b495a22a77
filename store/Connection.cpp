#include "store/Connection.h"

#include "store/Transaction.h"

#include <stdexcept>

#include "store/Bytes.h"
#include "store/DataError.h"
#include "store/Statement.h"

#include "platform/Path.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

namespace store {

namespace {

struct CloseHandle {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};

} // namespace

Connection::Connection(const QString &fileName, QObject *parent) : QObject(parent)
{
    // Bytes, not QString: the working directory may hold bytes that are not
    // valid in the locale's character set, and the file must be found anyway.
    filePath_ = bytesOf(platform::absolutePath(stringOf(fileName.toLocal8Bit())));
}

struct Connection::Prepared::Kept {
    Statement statement;
    // Out on a loan: a second loan of the same text gets a statement of its
    // own, which nothing else keeps.
    bool lent = false;
    bool kept = true;
};

Connection::~Connection()
{
    close();
}

Connection::Prepared::Prepared(std::shared_ptr<Kept> kept) : kept_(std::move(kept))
{
    kept_->lent = true;
}

Statement &Connection::Prepared::operator*() const
{
    return kept_->statement;
}

Connection::Prepared::~Prepared()
{
    if (!kept_)
        return;
    if (kept_->kept)
        kept_->statement.reset();
    kept_->lent = false;
}

Connection::Prepared Connection::prepared(const QByteArray &sql)
{
    ensureOpen();
    std::shared_ptr<Prepared::Kept> &kept = kept_[sql.toStdString()];
    if (!kept)
        kept = std::make_shared<Prepared::Kept>(Prepared::Kept{Statement(db_, sql)});
    else if (kept->lent)
        return Prepared(std::make_shared<Prepared::Kept>(Prepared::Kept{Statement(db_, sql), false, false}));
    return Prepared(kept);
}

void Connection::ensureOpen()
{
    if (db_)
        return;
    // A name that could not be resolved names no file: opening "" would make
    // the engine open a temporary database instead.
    if (filePath_.isEmpty())
        check(nullptr, SQLITE_CANTOPEN);
    // mode=rw: the program must never create Namelot.mdb; a missing file is a
    // failed open. The URI form is the only way to say so to the engine.
    const QByteArray uri = "file:" + filePath_.toPercentEncoding("/") + "?mode=rw";
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, CloseHandle> db(handle);
    check(handle, rc);
    check(handle, sqlite3_busy_timeout(handle, busyTimeoutMs_));
    check(handle, sqlite3_extended_result_codes(handle, 1));
    // Reading the schema proves the file is a database before anything relies
    // on it; a file that is not ours is refused here, and left as it was.
    Statement(handle, "PRAGMA schema_version").run();
    Statement(handle, "PRAGMA synchronous=NORMAL").run();
    db_ = db.release();
    syncLevel_ = 1;
    autoCheckpointPages_ = -1;
}

void Connection::close()
{
    if (!db_)
        return;
    if (batch_) {
        try {
            batch_->commit();
        } catch (...) {
            // Closing cannot report; what could not be committed is rolled
            // back.
        }
        batch_.reset();
    }
    kept_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Connection::setBusyTimeout(int milliseconds)
{
    busyTimeoutMs_ = milliseconds;
    if (db_)
        check(db_, sqlite3_busy_timeout(db_, milliseconds));
}

bool Connection::inTransaction() const
{
    return db_ && !sqlite3_get_autocommit(db_);
}

void Connection::exec(const char *sql)
{
    // Never a kept statement: the engine carries out a PRAGMA when it
    // prepares it, and a kept one would set or read what stood then.
    Statement(db_, sql).run();
}

void Connection::execQuietly(const char *sql) noexcept
{
    try {
        exec(sql);
    } catch (...) {
    }
}

void Connection::beginBatch()
{
    ++batchDepth_;
}

void Connection::endBatch()
{
    if (--batchDepth_ > 0 || !batch_)
        return;
    // Rolled back as it goes, should the commit fail.
    const std::unique_ptr<Transaction> batch = std::move(batch_);
    // The busy timeout has already let another process's lock (a reader in a
    // rollback-journal database) go away if it was going to.
    batch->commit();
}

void Connection::abandonBatch()
{
    if (batchDepth_ != 1)
        throw std::logic_error("only the outermost write batch can be abandoned");
    // The transaction rolls back as it goes, never having been committed.
    batch_.reset();
}

void Connection::rollbackQuietly() noexcept
{
    // A failed commit may have left the transaction open (the file stayed
    // locked) or the engine may have ended it already.
    if (inTransaction())
        execQuietly("ROLLBACK");
}

void Connection::aboutToWrite()
{
    ensureOpen();
    // IMMEDIATE takes the write lock now, waiting up to the busy timeout for
    // another writer, so the batch's first write fails cleanly if the file
    // stays locked.
    if (batchDepth_ > 0 && !batch_)
        batch_ = std::make_unique<Transaction>(*this, Sync::Normal);
}

} // namespace store
