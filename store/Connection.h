#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace store {

class Statement;
class Transaction;

// How far a transaction's commit goes. Full: on stable storage when the
// commit returns. Normal: safe from the program being killed, not from a
// power cut (in WAL mode the engine syncs only at checkpoints then).
enum class Sync { Full, Normal };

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

    sqlite3 *handle() const { return db_; }

    // A statement lent out by prepared(): ready to bind and run, and reset
    // (every parameter NULL, no lock held) when the loan ends.
    class Prepared {
    public:
        Prepared(Prepared &&other) noexcept = default;
        Prepared &operator=(Prepared &&) = delete;
        ~Prepared();
        Statement &operator*() const;
        Statement *operator->() const { return &**this; }

    private:
        friend class Connection;
        struct Kept;
        explicit Prepared(std::shared_ptr<Kept> kept);
        // Shared with the connection's record, so that a connection closed
        // during the loan finalizes the statement only when the loan ends.
        std::shared_ptr<Kept> kept_;
    };
    // The statement for `sql`, prepared at its first use on this connection
    // and kept for the next: preparing takes tens of microseconds, more than
    // running most of the short statements a run writes its journal with.
    // Not for a PRAGMA: the engine carries those out as it prepares them.
    // Asked for again while it is still lent out, the same text gets a
    // statement of its own for that loan. Opens the file if need be; throws
    // DataError on failure.
    Prepared prepared(const QByteArray &sql);
    // Whether a transaction is open on the connection (a write batch's, or
    // one begun by its own Transaction).
    bool inTransaction() const;

    // Write batches: while one is held, writes join one transaction that is
    // committed when the outermost batch ends. A commit that fails throws
    // DataError; what it could not commit is rolled back, and the next batch
    // starts a transaction of its own.
    void beginBatch();
    void endBatch();
    // Rolls back what the outermost batch has written so far; its later
    // writes start a transaction of their own. Inside a nested batch it
    // throws std::logic_error: the outer batch's writes are not its own.
    void abandonBatch();
    // Called before every write to the table: starts the batch's transaction
    // if a batch is held and none has started.
    void aboutToWrite();

private:
    // The tests shorten the wait for another writer's lock through it.
    friend struct ConnectionTestAccess;
    // How long a write waits for another writer's lock before it fails.
    void setBusyTimeout(int milliseconds);

    friend class Transaction;
    friend class CheckpointsDeferred;
    // Runs one statement to its end; throws DataError on failure.
    void exec(const char *sql);
    // The same, for what cannot report a failure (a rollback, putting the
    // sync level back): a failure is dropped.
    void execQuietly(const char *sql) noexcept;
    void rollbackQuietly() noexcept;

    QByteArray filePath_;
    sqlite3 *db_ = nullptr;
    // The statements prepared() keeps, by their text; let go before the
    // handle is closed.
    std::unordered_map<std::string, std::shared_ptr<Prepared::Kept>> kept_;
    int busyTimeoutMs_ = 3000;
    // Settings of the open handle that only this layer changes, known here
    // so that a run does not read them (a PRAGMA is prepared afresh each
    // time): PRAGMA synchronous's number and PRAGMA wal_autocheckpoint's
    // value; -1 where it is not known.
    std::int64_t syncLevel_ = -1;
    std::int64_t autoCheckpointPages_ = -1;
    int batchDepth_ = 0;
    // The batch's transaction, once a write in the batch began it.
    std::unique_ptr<Transaction> batch_;
};

} // namespace store
