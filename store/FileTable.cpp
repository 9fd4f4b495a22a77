#include "store/FileTable.h"

#include "store/Dataset.h"

namespace store::filetable {

const char *const createStatement = "CREATE TABLE Kelvara("
                                    " FileIndex INTEGER PRIMARY KEY AUTOINCREMENT,"
                                    " Namelot BLOB,"
                                    " FileEnable BOOLEAN NOT NULL DEFAULT FALSE);";

void disableCurrentRow(Dataset &dataset)
{
    dataset.edit();
    dataset.fieldByName(enableColumn).setAsBoolean(false);
    dataset.post();
}

void disableRemainingRows(Dataset &dataset)
{
    while (!dataset.eof()) {
        disableCurrentRow(dataset);
        dataset.next();
    }
}

} // namespace store::filetable
