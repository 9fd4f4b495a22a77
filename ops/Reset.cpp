#include "ops/Reset.h"

#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

namespace ops {

void disableEnabledRows(store::Dataset &scratch)
{
    ReopenQuery(&scratch, store::filetable::listQuery, store::filetable::openFailedText);
    if (scratch.recordCount() > 0) {
        store::WriteBatch batch(scratch.connection());
        scratch.first();
        store::filetable::disableRemainingRows(scratch);
    }
}

} // namespace ops
