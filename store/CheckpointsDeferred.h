#pragma once

#include "store/Connection.h"

#include <cstdint>

namespace store {

// While one exists, the engine copies nothing from its write-ahead log into
// the database file until the log holds `mostPages` pages (64 MiB of 4 KiB
// pages), instead of the usual thousand. A copy (a checkpoint) flushes both
// files: every four megabytes of log, in the middle of a long run, it held
// up the run's own work, over a million files some seconds in all, while
// the run's commits that must be durable are synced on their own anyway.
// The bound keeps the log from growing without end on a nearly full disk.
// When it ends the usual checkpoints resume, and a log grown past their size
// is copied once, as far as no reader holds it back (the rest at a later
// checkpoint). Where the database keeps no such log it changes nothing.
class CheckpointsDeferred {
public:
    static constexpr int kMostPages = 16384;

    explicit CheckpointsDeferred(Connection &connection, int mostPages = kMostPages);
    ~CheckpointsDeferred();
    CheckpointsDeferred(const CheckpointsDeferred &) = delete;
    CheckpointsDeferred &operator=(const CheckpointsDeferred &) = delete;

private:
    Connection &connection_;
    // PRAGMA wal_autocheckpoint's value to put back, -1 for none.
    std::int64_t usual_ = -1;
    int mostPages_;
    // The handle the count is hooked into, and the log's size after its
    // last commit, in pages.
    sqlite3 *db_ = nullptr;
    int logPages_ = 0;
};

} // namespace store
