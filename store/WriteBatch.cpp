#include "store/WriteBatch.h"

namespace store {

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
