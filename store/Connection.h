#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct sqlite3;

namespace store {

// The one connection to Namelot.mdb. It opens on the first open of a dataset,
// stays open until it is destroyed, and never creates the file: a missing file
// is a failed open, tried again at the next open.
class Connection : public QObject {
    Q_OBJECT
public:
    // `fileName` is resolved now, against the working directory, so that a
    // later move of the working directory never makes a later attempt open
    // another file. A relative name while the working directory cannot be
    // named (it was removed) resolves to nothing: every open then fails.
    explicit Connection(const QString &fileName, QObject *parent = nullptr);
    ~Connection() override;

    const QByteArray &filePath() const { return filePath_; }
    bool connected() const { return db_ != nullptr; }
    // Opens the file if it is not open yet; throws DataError on failure.
    void ensureOpen();
    void close();

    void setBusyTimeout(int milliseconds);
    int busyTimeout() const { return busyTimeoutMs_; }

    sqlite3 *handle() const { return db_; }

    // Write batches: while one is held, writes join one transaction that is
    // committed when the outermost batch ends. A commit that fails throws
    // DataError; what it could not commit is rolled back, and the next batch
    // starts a transaction of its own.
    void beginBatch();
    void endBatch();
    // Called before every write to the table: starts the batch's transaction
    // if a batch is held and none has started.
    void aboutToWrite();

private:
    // Runs one statement to its end; throws DataError on failure.
    void exec(const char *sql);
    void rollbackQuietly() noexcept;

    QByteArray filePath_;
    sqlite3 *db_ = nullptr;
    int busyTimeoutMs_ = 3000;
    int batchDepth_ = 0;
    bool inTransaction_ = false;
};

// Holds a write batch for its lifetime. The transaction is committed when the
// scope ends, normally or through an error: every row written before an error
// stays written. A commit that fails is an error too, thrown from the
// destructor; unless another error is already on its way out of the scope:
// that one is the one reported, and the failed commit is only rolled back.
class WriteBatch {
public:
    explicit WriteBatch(Connection *connection);
    ~WriteBatch() noexcept(false);
    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;

private:
    Connection *connection_;
    int uncaughtAtStart_;
};

} // namespace store
