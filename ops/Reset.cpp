#include "ops/Reset.h"

#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/PublicFunction.h"

namespace ops {

void disableEnabledRows(store::Dataset &scratch)
{
    ReopenQuery(&scratch, QStringLiteral("Select * From Kelvara Where FileEnable = True"),
                QStringLiteral("数据库打开失败"));
    if (scratch.recordCount() > 0) {
        store::WriteBatch batch(scratch.connection());
        scratch.first();
        disableRemainingRows(scratch);
    }
}

void disableRemainingRows(store::Dataset &dataset)
{
    while (!dataset.eof()) {
        dataset.edit();
        dataset.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(false);
        dataset.post();
        dataset.next();
    }
}

} // namespace ops
