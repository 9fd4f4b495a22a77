/*
 * Creates an empty program database in a QTemporaryDir and lets tests run SQL on it through their
 * own sqlite connections. Each of exec, rows and addRows opens a fresh read-write handle and
 * closes it on return, so no connection outlives a call.
 */
#pragma once

#include "store/FileTable.h"
#include "store/Schema.h"
#include "store/Statement.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A fresh Namelot.mdb in its own temporary directory, with direct SQL access
// that goes around the code under test.
class TestDatabase {
public:
    // dir_ is declared before path_, so it is constructed first and filePath can already use it.
    TestDatabase() : path_(dir_.filePath(store::filetable::databaseFile)) { store::createEmptyDatabase(path_); }

    const QString &path() const { return path_; }
    QString directory() const { return dir_.path(); }

    void exec(const std::string &sql) const
    {
        const Handle db = open();
        char *err = nullptr;
        const int rc = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &err);
        // The message is copied before sqlite3_free releases it, so the exception can still carry
        // it.
        const std::string text = err ? err : "";
        sqlite3_free(err);
        if (rc != SQLITE_OK)
            throw std::runtime_error(text);
    }

    // Rows as (name, enabled), in FileIndex order.
    using Rows = std::vector<std::pair<std::string, bool>>;
    Rows rows() const
    {
        const Handle db = open();
        Rows out;
        store::Statement select(db.get(), "SELECT Namelot, FileEnable FROM Kelvara ORDER BY FileIndex");
        while (select.step())
            out.emplace_back(select.columnBytes(0).toStdString(), select.columnInt64(1) != 0);
        return out;
    }

    // Adds rows named `names`, enabled or not.
    void addRows(const std::vector<std::string> &names, bool enabled) const
    {
        const Handle db = open();
        store::Statement insert(db.get(), "INSERT INTO Kelvara(Namelot, FileEnable) VALUES(?, ?)");
        for (const std::string &name : names) {
            insert.bindBlob(1, QByteArray::fromStdString(name));
            insert.bindInt64(2, enabled ? 1 : 0);
            insert.run();
            // reset lets the one prepared statement be bound and run again for the next name.
            insert.reset();
        }
    }

private:
    struct Close {
        void operator()(sqlite3 *db) const { sqlite3_close(db); }
    };
    using Handle = std::unique_ptr<sqlite3, Close>;

    Handle open() const
    {
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The handle is wrapped before the check because sqlite3_open_v2 can hand back a
        // connection even when it fails, and that connection must still be closed.
        Handle handle(db);
        if (rc != SQLITE_OK)
            throw std::runtime_error("cannot open test database");
        // Waits up to five seconds for a lock held by another connection instead of failing at
        // once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        return handle;
    }

    QTemporaryDir dir_;
    QString path_;
};
