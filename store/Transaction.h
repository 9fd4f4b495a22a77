#pragma once

#include "store/Connection.h"

#include <cstdint>

namespace store {

// One write transaction: begun (BEGIN IMMEDIATE, which takes the write lock
// now, waiting up to the busy timeout for another writer) when made,
// committed by commit(), rolled back when the scope ends without a commit or
// after a commit that failed. With Sync::Full the connection's sync level is
// FULL for the transaction and put back when it ends. The connection must be
// in no transaction: the engine nests none.
class Transaction {
public:
    Transaction(Connection &connection, Sync sync);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Throws DataError when the commit fails; the transaction is then rolled
    // back as the scope ends.
    void commit();

private:
    void restoreLevel() noexcept;

    Connection &connection_;
    bool open_ = false;
    // The sync level to put back: PRAGMA synchronous's number, -1 for none.
    std::int64_t usualLevel_ = -1;
};

} // namespace store
