#include "store/FileTable.h"

#include "store/Dataset.h"

namespace store::filetable {

const char *const createStatement = "CREATE TABLE Kelvara("
                                    " FileIndex INTEGER PRIMARY KEY AUTOINCREMENT,"
                                    " Namelot BLOB,"
                                    " FileEnable BOOLEAN NOT NULL DEFAULT FALSE);";

void disableRemainingRows(Dataset &dataset)
{
    while (!dataset.eof()) {
        dataset.edit();
        dataset.fieldByName(enableColumn).setAsBoolean(false);
        dataset.post();
        dataset.next();
    }
}

} // namespace store::filetable
