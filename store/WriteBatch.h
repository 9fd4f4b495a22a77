#pragma once

#include "store/Connection.h"

namespace store {

// Holds a write batch from its making until commit(), or until the scope
// ends. Every caller says commit() where its writes are done; a commit that
// fails throws DataError there. A scope that ends without it (an error is on
// its way out) still commits what was written, so that every row written
// before the error stays written; should that commit fail too, it is rolled
// back, and the error on its way out is the one reported.
class WriteBatch {
public:
    explicit WriteBatch(Connection *connection);
    ~WriteBatch();
    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;

    // Ends the batch: the outermost batch commits its transaction, a nested
    // one leaves that to the outermost. Throws DataError when the commit
    // fails; what it could not commit is rolled back.
    void commit();
    // Rolls back every write of the batch so far (it must be the outermost):
    // what it wrote was never meant to stand.
    void abandon();

private:
    Connection *connection_;
    bool ended_ = false;
};

} // namespace store
