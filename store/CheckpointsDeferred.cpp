#include "store/CheckpointsDeferred.h"

#include "store/DataError.h"
#include "store/Statement.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <sqlite3.h>

namespace store {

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
    // short run leaves its few pages to the engine's next checkpoint.
    // Inside a transaction the engine refuses a checkpoint: the next
    // commit after it makes one.
    if (usual_ > 0 && logPages_ >= usual_ && !connection_.inTransaction())
        connection_.execQuietly("PRAGMA wal_checkpoint(PASSIVE)");
}

} // namespace store
