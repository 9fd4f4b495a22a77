#pragma once

#include <QString>

namespace store {

// Makes an empty Namelot.mdb at `path` (the file-list table Kelvara and the
// run journal beside it, WAL mode). Fails with DataError if the file already
// exists or cannot be made.
void createEmptyDatabase(const QString &path);

} // namespace store
