/*
 * Hands the start-up reset straight on to the file table layer.
 */
#include "ops/Reset.h"

#include "store/FileTable.h"

namespace ops {

void disableEnabledRows(store::Dataset &scratch)
{
    store::filetable::disableEnabledRows(scratch);
}

} // namespace ops
