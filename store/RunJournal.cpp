#include "store/RunJournal.h"

#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Statement.h"

#include <sqlite3.h>

#include <cstdint>

namespace store {

namespace runjournal {

const char *const createStatement = "CREATE TABLE IF NOT EXISTS KelvaraJournal("
                                    " Entry INTEGER PRIMARY KEY,"
                                    " Phase INTEGER,"
                                    " Directory BLOB,"
                                    " DeleteOld BOOLEAN,"
                                    " Owner BLOB,"
                                    " OldName BLOB,"
                                    " NewName BLOB,"
                                    " NewNameWasFree BOOLEAN,"
                                    " Method INTEGER,"
                                    " Device INTEGER,"
                                    " Inode INTEGER,"
                                    " Size INTEGER,"
                                    " ModifiedSeconds INTEGER,"
                                    " ModifiedNanoseconds INTEGER,"
                                    " ChangedSeconds INTEGER,"
                                    " ChangedNanoseconds INTEGER,"
                                    " OldFile INTEGER NOT NULL DEFAULT 0);";

} // namespace runjournal

namespace {

using Phase = RunJournal::Phase;
using Method = RunJournal::Method;
using OldFile = RunJournal::OldFile;

QByteArray bytesOf(const std::string &text)
{
    return QByteArray::fromRawData(text.data(), qsizetype(text.size()));
}

std::string stringOf(const Statement &statement, int column)
{
    const QByteArray bytes = statement.columnBytes(column);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

bool tableExists(sqlite3 *db)
{
    Statement exists(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'KelvaraJournal'");
    return exists.step();
}

// A value read back that no version of the program wrote counts as nothing
// journaled, so that nothing is done on its strength.
Phase phaseOf(std::int64_t value)
{
    return value >= int(Phase::Planned) && value <= int(Phase::Undone) ? Phase(value) : Phase::None;
}

std::optional<Method> methodOf(const Statement &row, int column)
{
    if (row.columnIsNull(column))
        return std::nullopt;
    const std::int64_t value = row.columnInt64(column);
    if (value == int(Method::Link) || value == int(Method::Copy))
        return Method(value);
    return std::nullopt;
}

OldFile oldFileOf(std::int64_t value)
{
    return value == int(OldFile::Deleted) || value == int(OldFile::Kept) ? OldFile(value) : OldFile::Pending;
}

void updatePhase(sqlite3 *db, Phase phase)
{
    Statement update(db, "UPDATE KelvaraJournal SET Phase = ? WHERE Entry = 0");
    update.bindInt64(1, int(phase));
    update.run();
}

} // namespace

RunJournal::RunJournal(Connection &connection) : connection_(connection)
{
}

template <typename Work> void RunJournal::write(Sync sync, const Work &work)
{
    connection_.ensureOpen();
    sqlite3 *db = connection_.handle();
    if (!sqlite3_get_autocommit(db)) {
        // Someone else's transaction is open (the run's write batch): what is
        // written now commits when that one does, which a durable write cannot
        // wait for.
        if (sync == Sync::Full)
            throw DataError(QStringLiteral("%1: cannot be written durably inside another transaction")
                                .arg(runjournal::table));
        Statement(db, runjournal::createStatement).run();
        work(db);
        return;
    }

    // In WAL mode the connection's usual level syncs only at checkpoints; a
    // journal entry that the file system may act on must reach the disk at
    // its commit.
    std::int64_t usual = -1;
    if (sync == Sync::Full) {
        Statement level(db, "PRAGMA synchronous");
        if (level.step())
            usual = level.columnInt64(0);
        Statement(db, "PRAGMA synchronous=FULL").run();
    }
    const auto restore = [db, usual] {
        if (usual >= 0)
            sqlite3_exec(db, ("PRAGMA synchronous=" + std::to_string(usual)).c_str(), nullptr, nullptr, nullptr);
    };
    try {
        Statement(db, "BEGIN IMMEDIATE").run();
        Statement(db, runjournal::createStatement).run();
        work(db);
        Statement(db, "COMMIT").run();
    } catch (...) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        restore();
        throw;
    }
    restore();
}

RunJournal::Phase RunJournal::phase() const
{
    connection_.ensureOpen();
    sqlite3 *db = connection_.handle();
    if (!tableExists(db))
        return Phase::None;
    Statement select(db, "SELECT Phase FROM KelvaraJournal WHERE Entry = 0");
    return select.step() ? phaseOf(select.columnInt64(0)) : Phase::None;
}

std::size_t RunJournal::madeCount() const
{
    connection_.ensureOpen();
    sqlite3 *db = connection_.handle();
    if (!tableExists(db))
        return 0;
    Statement count(db, "SELECT COUNT(*) FROM KelvaraJournal WHERE Entry > 0 AND Method IS NOT NULL");
    return count.step() ? std::size_t(count.columnInt64(0)) : 0;
}

RunJournal::Run RunJournal::read() const
{
    connection_.ensureOpen();
    sqlite3 *db = connection_.handle();
    Run run;
    if (!tableExists(db))
        return run;
    Statement head(db, "SELECT Phase, Directory, DeleteOld, Owner FROM KelvaraJournal WHERE Entry = 0");
    if (!head.step())
        return run;
    run.phase = phaseOf(head.columnInt64(0));
    if (run.phase == Phase::None)
        return run;
    run.directory = stringOf(head, 1);
    run.deleteOld = head.columnInt64(2) != 0;
    run.owner = stringOf(head, 3);

    Statement rows(db, "SELECT Entry, OldName, NewName, NewNameWasFree, Method, Device, Inode, Size,"
                       " ModifiedSeconds, ModifiedNanoseconds, ChangedSeconds, ChangedNanoseconds, OldFile"
                       " FROM KelvaraJournal WHERE Entry > 0 ORDER BY Entry");
    while (rows.step()) {
        // The files are numbered from 1 without gaps; a row out of that order
        // was not written by a run, and the journal is not to be trusted.
        if (rows.columnInt64(0) != std::int64_t(run.files.size()) + 1)
            return Run();
        File &file = run.files.emplace_back();
        file.oldName = stringOf(rows, 1);
        file.newName = stringOf(rows, 2);
        file.newNameWasFree = rows.columnInt64(3) != 0;
        file.method = methodOf(rows, 4);
        if (file.method) {
            platform::FileStamp stamp;
            stamp.identity.device = std::uint64_t(rows.columnInt64(5));
            stamp.identity.inode = std::uint64_t(rows.columnInt64(6));
            stamp.size = rows.columnInt64(7);
            stamp.modifiedSeconds = rows.columnInt64(8);
            stamp.modifiedNanoseconds = rows.columnInt64(9);
            stamp.changedSeconds = rows.columnInt64(10);
            stamp.changedNanoseconds = rows.columnInt64(11);
            file.stamp = stamp;
        }
        file.oldFile = oldFileOf(rows.columnInt64(12));
    }
    return run;
}

void RunJournal::writePlan(const std::string &directory, bool deleteOld, const std::vector<File> &files,
                           const std::string &owner)
{
    write(Sync::Full, [&](sqlite3 *db) {
        Statement(db, "DELETE FROM KelvaraJournal").run();
        Statement head(db, "INSERT INTO KelvaraJournal(Entry, Phase, Directory, DeleteOld, Owner)"
                           " VALUES(0, ?, ?, ?, ?)");
        head.bindInt64(1, int(Phase::Planned));
        head.bindBlob(2, bytesOf(directory));
        head.bindInt64(3, deleteOld ? 1 : 0);
        head.bindBlob(4, bytesOf(owner));
        head.run();

        Statement insert(db, "INSERT INTO KelvaraJournal(Entry, OldName, NewName, NewNameWasFree) VALUES(?, ?, ?, ?)");
        for (std::size_t i = 0; i < files.size(); ++i) {
            const File &file = files[i];
            insert.bindInt64(1, std::int64_t(i) + 1);
            insert.bindBlob(2, bytesOf(file.oldName));
            insert.bindBlob(3, bytesOf(file.newName));
            insert.bindInt64(4, file.newNameWasFree ? 1 : 0);
            insert.run();
            insert.reset();
        }
    });
}

void RunJournal::recordMade(const std::vector<Made> &made, Phase phase)
{
    write(Sync::Full, [&](sqlite3 *db) {
        Statement update(db, "UPDATE KelvaraJournal SET Method = ?, Device = ?, Inode = ?, Size = ?,"
                             " ModifiedSeconds = ?, ModifiedNanoseconds = ?, ChangedSeconds = ?,"
                             " ChangedNanoseconds = ? WHERE Entry = ?");
        for (const Made &m : made) {
            update.bindInt64(1, int(m.method));
            update.bindInt64(2, std::int64_t(m.stamp.identity.device));
            update.bindInt64(3, std::int64_t(m.stamp.identity.inode));
            update.bindInt64(4, m.stamp.size);
            update.bindInt64(5, m.stamp.modifiedSeconds);
            update.bindInt64(6, m.stamp.modifiedNanoseconds);
            update.bindInt64(7, m.stamp.changedSeconds);
            update.bindInt64(8, m.stamp.changedNanoseconds);
            update.bindInt64(9, std::int64_t(m.index) + 1);
            update.run();
            update.reset();
        }
        updatePhase(db, phase);
    });
}

void RunJournal::recordOldFiles(const std::vector<Handled> &handled, std::optional<Phase> phase)
{
    write(Sync::Normal, [&](sqlite3 *db) {
        // Nearly always every old file went, one after the other: a stretch
        // of files with one outcome is one statement.
        Statement update(db, "UPDATE KelvaraJournal SET OldFile = ? WHERE Entry BETWEEN ? AND ?");
        for (std::size_t first = 0; first < handled.size();) {
            std::size_t last = first;
            while (last + 1 < handled.size() && handled[last + 1].index == handled[last].index + 1
                   && handled[last + 1].oldFile == handled[first].oldFile)
                ++last;
            update.bindInt64(1, int(handled[first].oldFile));
            update.bindInt64(2, std::int64_t(handled[first].index) + 1);
            update.bindInt64(3, std::int64_t(handled[last].index) + 1);
            update.run();
            update.reset();
            first = last + 1;
        }
        if (phase)
            updatePhase(db, *phase);
    });
}

void RunJournal::setPhase(Phase phase, const std::optional<std::string> &owner)
{
    write(Sync::Full, [&](sqlite3 *db) {
        updatePhase(db, phase);
        if (owner) {
            Statement update(db, "UPDATE KelvaraJournal SET Owner = ? WHERE Entry = 0");
            update.bindBlob(1, bytesOf(*owner));
            update.run();
        }
    });
}

} // namespace store
