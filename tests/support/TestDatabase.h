#pragma once

#include "store/Schema.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A fresh Namelot.mdb in its own temporary directory, with direct SQL access
// that goes around the code under test.
class TestDatabase {
public:
    TestDatabase() : path_(dir_.filePath(QStringLiteral("Namelot.mdb"))) { store::createEmptyDatabase(path_); }

    const QString &path() const { return path_; }
    QString directory() const { return dir_.path(); }

    void exec(const std::string &sql) const
    {
        sqlite3 *db = open();
        char *err = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        const std::string text = err ? err : "";
        sqlite3_free(err);
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            throw std::runtime_error(text);
    }

    // Rows as (name, enabled), in FileIndex order.
    std::vector<std::pair<std::string, bool>> rows() const
    {
        sqlite3 *db = open();
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT Namelot, FileEnable FROM Kelvara ORDER BY FileIndex", -1, &stmt, nullptr);
        std::vector<std::pair<std::string, bool>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, 0));
            out.emplace_back(std::string(data ? data : "", std::size_t(sqlite3_column_bytes(stmt, 0))),
                             sqlite3_column_int(stmt, 1) != 0);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }

    // Adds rows named `names`, enabled or not.
    void addRows(const std::vector<std::string> &names, bool enabled) const
    {
        sqlite3 *db = open();
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Kelvara(Namelot, FileEnable) VALUES(?, ?)", -1, &stmt, nullptr);
        for (const std::string &name : names) {
            sqlite3_bind_blob(stmt, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 2, enabled ? 1 : 0);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

private:
    sqlite3 *open() const
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open test database");
        sqlite3_busy_timeout(db, 5000);
        return db;
    }

    QTemporaryDir dir_;
    QString path_;
};
