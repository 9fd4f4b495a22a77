#pragma once

// The part of the connection that only tests set, reached through the
// friend it names.
#include "store/Connection.h"

namespace store {

struct ConnectionTestAccess {
    // A shorter wait for another writer's lock, so that a test of a locked
    // database does not wait the program's seconds.
    static void setBusyTimeout(Connection &connection, int milliseconds) { connection.setBusyTimeout(milliseconds); }
};

} // namespace store
