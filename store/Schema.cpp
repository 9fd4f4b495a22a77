/*
 * Creates a new SQLite database through a URI opened with create mode, switches it to WAL, then
 * makes the file-list table and the journal table in that order; any DataError on the way closes
 * the handle and rethrows.
 */
#include "store/Schema.h"

#include "store/DataError.h"
#include "store/FileTable.h"
#include "store/RunJournal.h"
#include "store/Statement.h"

#include <QFile>

#include <sqlite3.h>

namespace store {

void createEmptyDatabase(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    // Exclusive create: an existing file, ours or not, is never touched.
    const QByteArray uri = "file:" + file.toPercentEncoding("/") + "?mode=rwc";
    if (QFile::exists(path))
        throw DataError(QStringLiteral("%1 already exists").arg(path));
    sqlite3 *db = nullptr;
    const int rc =
        sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    try {
        check(db, rc);
        Statement(db, "PRAGMA journal_mode=WAL").run();
        Statement(db, filetable::createStatement).run();
        Statement(db, runjournal::createStatement).run();
    } catch (const DataError &) {
        sqlite3_close(db);
        // The file is removed only when the open itself succeeded, so a half-made database is not
        // left behind; when the open failed, nothing on disk is removed.
        if (rc == SQLITE_OK)
            QFile::remove(path);
        throw;
    }
    sqlite3_close(db);
}

} // namespace store
