#include "store/Schema.h"

#include "store/DataError.h"
#include "store/FileTable.h"

#include <QFile>

#include <sqlite3.h>

#include <string>

namespace store {

void createEmptyDatabase(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    sqlite3 *db = nullptr;
    // Exclusive create: an existing file, ours or not, is never touched.
    const QByteArray uri = "file:" + file.toPercentEncoding("/") + "?mode=rwc";
    if (QFile::exists(path))
        throw DataError(QStringLiteral("%1 already exists").arg(path));
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                        nullptr) != SQLITE_OK) {
        const QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        throw DataError(text);
    }
    char *err = nullptr;
    const std::string script = std::string("PRAGMA journal_mode=WAL;") + filetable::createStatement;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err);
    QString text;
    if (rc != SQLITE_OK)
        text = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        throw DataError(text);
    }
}

} // namespace store
