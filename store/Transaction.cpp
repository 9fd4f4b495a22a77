#include "store/Transaction.h"

#include "store/Statement.h"

namespace store {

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

} // namespace store
