#pragma once

#include <QString>

namespace store {

class Dataset;

// The file-list table's vocabulary: the file that holds it, its name, its
// columns, the queries that read it and the text shown when they cannot be
// opened. No other unit spells any of them.
namespace filetable {

// The database file that holds the table: a bare name, found in the working
// directory the program starts in.
inline const QString databaseFile = QStringLiteral("Namelot.mdb");

inline const QString table = QStringLiteral("Kelvara");
inline const QString keyColumn = QStringLiteral("FileIndex");
inline const QString nameColumn = QStringLiteral("Namelot");
inline const QString enableColumn = QStringLiteral("FileEnable");

// The list: the enabled rows, in key order.
inline const QString listQuery = QStringLiteral("Select * From Kelvara Where FileEnable = True");
// Every row, in key order: the rows a search reuses.
inline const QString allRowsQuery = QStringLiteral("Select * From Kelvara");

inline const QString openFailedText = QStringLiteral("数据库打开失败");

// The statement that makes the table in an empty database.
extern const char *const createStatement;

// Disables the dataset's current row.
void disableCurrentRow(Dataset &dataset);

// Disables every row from the dataset's cursor to the end of its result,
// leaving it at end of data.
void disableRemainingRows(Dataset &dataset);

} // namespace filetable
} // namespace store
