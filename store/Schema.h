#pragma once

#include <QString>

namespace store {

// Makes an empty Namelot.mdb at `path` (the table Kelvara, WAL mode). Fails
// with DataError if the file already exists or cannot be made.
void createEmptyDatabase(const QString &path);

} // namespace store
