#include "store/Connection.h"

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

Transaction::Transaction(Connection &connection, Sync sync) : connection_(connection)
{
    connection_.ensureOpen();
    // In WAL mode the connection's usual level syncs only at checkpoints; a
    // commit that the file system may act on must reach the disk at once.
    try {
        if (sync == Sync::Full) {
            usualLevel_ = connection_.syncLevel_;
            if (usualLevel_ < 0) {
                Statement level(connection_.db_, "PRAGMA synchronous");
                if (level.step())
                    usualLevel_ = level.columnInt64(0);
            }
            connection_.syncLevel_ = -1;
            connection_.exec("PRAGMA synchronous=FULL");
            connection_.syncLevel_ = 2;
        }
        connection_.exec("BEGIN IMMEDIATE");
    } catch (...) {
        restoreLevel();
        throw;
    }
    open_ = true;
}

Transaction::~Transaction()
{
    if (open_)
        connection_.rollbackQuietly();
    restoreLevel();
}

void Transaction::commit()
{
    connection_.exec("COMMIT");
    open_ = false;
    restoreLevel();
}

void Transaction::restoreLevel() noexcept
{
    static const char *const levels[] = {"PRAGMA synchronous=OFF", "PRAGMA synchronous=NORMAL",
                                         "PRAGMA synchronous=FULL", "PRAGMA synchronous=EXTRA"};
    if (usualLevel_ >= 0 && usualLevel_ < 4) {
        try {
            connection_.exec(levels[usualLevel_]);
            connection_.syncLevel_ = usualLevel_;
        } catch (...) {
            // Then the level is read again by the next transaction that
            // changes it.
            connection_.syncLevel_ = -1;
        }
    }
    usualLevel_ = -1;
}

CheckpointsDeferred::CheckpointsDeferred(Connection &connection, int mostPages)
    : connection_(connection), mostPages_(mostPages)
{
    if (!connection_.connected())
        return;
    try {
        if (connection_.autoCheckpointPages_ < 0) {
            Statement pages(connection_.db_, "PRAGMA wal_autocheckpoint");
            if (!pages.step())
                return;
            connection_.autoCheckpointPages_ = pages.columnInt64(0);
        }
        usual_ = connection_.autoCheckpointPages_;
    } catch (const DataError &) {
        // Nothing is deferred, and the run goes on as it would have.
        return;
    }
    // In the place of the engine's own checkpoints (which are a hook of
    // the same kind): the log's size after each commit is kept, and a log
    // grown to `mostPages` is copied all the same, as the engine's hook
    // copies it at its own size.
    db_ = connection_.db_;
    // What the PRAGMA reads while the hook is in place.
    connection_.autoCheckpointPages_ = 0;
    sqlite3_wal_hook(
        db_,
        [](void *self, sqlite3 *db, const char *name, int logPages) {
            auto *deferred = static_cast<CheckpointsDeferred *>(self);
            deferred->logPages_ = logPages;
            if (logPages >= deferred->mostPages_)
                sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return SQLITE_OK;
        },
        this);
}

CheckpointsDeferred::~CheckpointsDeferred()
{
    // Only on the handle the count was hooked into: one closed meanwhile
    // took the hook with it.
    if (usual_ < 0 || connection_.db_ != db_ || !db_)
        return;
    // The engine's own checkpoints back in the place of the count.
    sqlite3_wal_autocheckpoint(db_, int(std::min<std::int64_t>(usual_, INT_MAX)));
    connection_.autoCheckpointPages_ = usual_;
    // Copied now only where the engine would have copied it meanwhile: a
    // short run leaves its few pages to a later checkpoint, as it always
    // did. Inside a transaction the engine refuses a checkpoint: the next
    // commit after it makes one.
    if (usual_ > 0 && logPages_ >= usual_ && !connection_.inTransaction())
        connection_.execQuietly("PRAGMA wal_checkpoint(PASSIVE)");
}

WriteBatch::WriteBatch(Connection *connection) : connection_(connection)
{
    if (connection_)
        connection_->beginBatch();
}

void WriteBatch::abandon()
{
    if (connection_)
        connection_->abandonBatch();
}

void WriteBatch::commit()
{
    if (!connection_ || ended_)
        return;
    ended_ = true;
    connection_->endBatch();
}

WriteBatch::~WriteBatch()
{
    if (!connection_ || ended_)
        return;
    try {
        connection_->endBatch();
    } catch (...) {
        // The error already leaving the scope is the first one and the one
        // reported; the commit that failed after it was rolled back.
    }
}

} // namespace store
