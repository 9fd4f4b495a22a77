#include "store/RunJournal.h"

#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Statement.h"

#include "platform/FileIdentity.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace store {

namespace runjournal {

const char *const createStatement = "CREATE TABLE IF NOT EXISTS KelvaraJournal("
                                    " Entry INTEGER PRIMARY KEY,"
                                    " Phase INTEGER,"
                                    " Directory BLOB,"
                                    " DeleteOld BOOLEAN,"
                                    " Owner BLOB,"
                                    " Files INTEGER,"
                                    " Data BLOB);";

} // namespace runjournal

namespace {

using Phase = RunJournal::Phase;
using Method = RunJournal::Method;
using OldFile = RunJournal::OldFile;

// The files of a run are kept a chunk to a row: a row per file would cost a
// run of 100,000 files three passes of 100,000 row writes, a noticeable part
// of the run itself. Each part of what is known of the files has rows of its
// own, so that writing one part never rewrites another; a row's Entry is its
// part (high 32 bits) and its chunk, Files how many files it holds, and Data
// packs them one after the other:
//   Names     per file: the old name's length (4 bytes), its bytes, the new
//             name's length, its bytes, 1 when the new name was free
//   Made      per file: the method (0 while not made), then the stamp's
//             device, inode, size, modification and change times (8 bytes
//             each); no rows while nothing is made
//   OldFiles  per file: what became of the old file; no rows while nothing did
// Numbers are little-endian. Entry 0 is the run itself.
enum class Part : std::int64_t { Names = 1, Made = 2, OldFiles = 3 };

std::int64_t entryOf(Part part, std::size_t chunk)
{
    return (std::int64_t(part) << 32) | std::int64_t(chunk);
}

constexpr std::size_t kChunkFiles = 1024;
constexpr std::size_t kMadeBytes = 1 + 7 * 8;

std::size_t chunkCount(std::size_t files)
{
    return (files + kChunkFiles - 1) / kChunkFiles;
}

void put(QByteArray &out, std::uint64_t value, int bytes)
{
    char packed[8];
    for (int i = 0; i < bytes; ++i)
        packed[i] = char((value >> (8 * i)) & 0xFF);
    out.append(packed, bytes);
}

// Reads packed values and fails softly: a journal cut short or written by
// something else reads as no journal at all.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : data_(bytes.constData()), left_(std::size_t(bytes.size())) {}
    // The reader keeps no copy: the bytes must outlive it.
    explicit Reader(QByteArray &&) = delete;
    bool ok() const { return ok_; }
    bool atEnd() const { return left_ == 0; }
    std::uint64_t number(int bytes)
    {
        if (!take(std::size_t(bytes)))
            return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(data_[i - bytes])) << (8 * i);
        return value;
    }
    std::string text(std::size_t size)
    {
        if (!take(size))
            return {};
        return std::string(data_ - size, size);
    }

private:
    bool take(std::size_t size)
    {
        if (!ok_ || size > left_) {
            ok_ = false;
            return false;
        }
        data_ += size;
        left_ -= size;
        return true;
    }
    const char *data_;
    std::size_t left_;
    bool ok_ = true;
};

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

void updatePhase(sqlite3 *db, Phase phase)
{
    Statement update(db, "UPDATE KelvaraJournal SET Phase = ? WHERE Entry = 0");
    update.bindInt64(1, int(phase));
    update.run();
}

// How many files the journaled run has; 0 when there is no run.
std::size_t fileCount(sqlite3 *db)
{
    Statement count(db, "SELECT Files FROM KelvaraJournal WHERE Entry = 0");
    return count.step() ? std::size_t(std::max<std::int64_t>(0, count.columnInt64(0))) : 0;
}

enum class Rows { ReplaceAll, ReplaceTouched };

// Writes the rows of `part` from the values given: one pass over them, one
// row per chunk that has any, holding exactly the values given for it.
// `encode` appends the packed value of a file, null for a file it was not
// given. ReplaceAll drops the part's other rows; ReplaceTouched keeps them.
template <typename Item, typename Encode>
void writePart(sqlite3 *db, Part part, std::size_t itemBytes, std::size_t files, const std::vector<Item> &values,
               const Encode &encode, Rows rows = Rows::ReplaceAll)
{
    if (rows == Rows::ReplaceAll) {
        Statement clear(db, "DELETE FROM KelvaraJournal WHERE Entry BETWEEN ? AND ?");
        clear.bindInt64(1, entryOf(part, 0));
        clear.bindInt64(2, entryOf(part, 0xFFFFFFFFu));
        clear.run();
    }

    std::vector<std::vector<const Item *>> byChunk(chunkCount(files));
    for (const Item &item : values)
        if (item.index < files)
            byChunk[item.index / kChunkFiles].push_back(&item);
    Statement insert(db, "INSERT OR REPLACE INTO KelvaraJournal(Entry, Files, Data) VALUES(?, ?, ?)");
    for (std::size_t chunk = 0; chunk < byChunk.size(); ++chunk) {
        if (byChunk[chunk].empty())
            continue;
        const std::size_t first = chunk * kChunkFiles, end = std::min(files, first + kChunkFiles);
        std::vector<const Item *> at(end - first, nullptr);
        for (const Item *item : byChunk[chunk])
            at[item->index - first] = item;
        QByteArray packed;
        packed.reserve(qsizetype(at.size() * itemBytes));
        for (const Item *item : at)
            encode(packed, item);
        insert.bindInt64(1, entryOf(part, chunk));
        insert.bindInt64(2, std::int64_t(at.size()));
        insert.bindBlob(3, packed);
        insert.run();
        insert.reset();
    }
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
        static const char *const levels[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
        if (usual >= 0 && usual < 4)
            sqlite3_exec(db, (std::string("PRAGMA synchronous=") + levels[usual]).c_str(), nullptr, nullptr, nullptr);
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

bool RunJournal::onFileSystemOf(const std::string &directory) const
{
    connection_.ensureOpen();
    // The engine keeps its write-ahead log (or rollback journal) beside the
    // database file: the same file system.
    const char *database = sqlite3_db_filename(connection_.handle(), "main");
    if (!database || !*database)
        return false;
    const std::optional<platform::FileIdentity> file = platform::identityOf(database, platform::Links::Follow);
    const std::optional<platform::FileIdentity> there = platform::identityOf(directory, platform::Links::Follow);
    return file && there && file->device == there->device;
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
    std::size_t made = 0;
    Statement chunks(db, "SELECT Data FROM KelvaraJournal WHERE Entry BETWEEN ? AND ?");
    chunks.bindInt64(1, entryOf(Part::Made, 0));
    chunks.bindInt64(2, entryOf(Part::Made, 0xFFFFFFFFu));
    while (chunks.step()) {
        const QByteArray packed = chunks.columnBytes(0);
        for (qsizetype at = 0; at < packed.size(); at += qsizetype(kMadeBytes))
            made += packed[at] != 0;
    }
    return made;
}

RunJournal::Run RunJournal::read() const
{
    connection_.ensureOpen();
    sqlite3 *db = connection_.handle();
    Run run;
    if (!tableExists(db))
        return run;
    Statement head(db, "SELECT Phase, Directory, DeleteOld, Owner, Files FROM KelvaraJournal WHERE Entry = 0");
    if (!head.step())
        return run;
    run.phase = phaseOf(head.columnInt64(0));
    if (run.phase == Phase::None)
        return run;
    run.directory = stringOf(head, 1);
    run.deleteOld = head.columnInt64(2) != 0;
    run.owner = stringOf(head, 3);
    const std::int64_t files = head.columnInt64(4);
    if (files < 0)
        return Run();
    run.files.resize(std::size_t(files));

    // Every chunk of the names, and of the other parts those that were
    // written, in order, each holding what its place says: anything else was
    // not written by a run, and the journal is not to be trusted.
    const auto readPart = [&](Part part, bool whole, const auto &decode) {
        Statement chunks(db, "SELECT Entry, Files, Data FROM KelvaraJournal WHERE Entry BETWEEN ? AND ?"
                             " ORDER BY Entry");
        chunks.bindInt64(1, entryOf(part, 0));
        chunks.bindInt64(2, entryOf(part, 0xFFFFFFFFu));
        std::size_t expected = 0;
        while (chunks.step()) {
            const std::int64_t entry = chunks.columnInt64(0) - entryOf(part, 0);
            if (entry < std::int64_t(expected) || entry >= std::int64_t(chunkCount(run.files.size()))
                || (whole && entry != std::int64_t(expected)))
                return false;
            const std::size_t first = std::size_t(entry) * kChunkFiles;
            const std::size_t count = std::min(run.files.size() - first, kChunkFiles);
            if (chunks.columnInt64(1) != std::int64_t(count))
                return false;
            const QByteArray data = chunks.columnBytes(2);
            Reader reader(data);
            for (std::size_t i = first; i < first + count; ++i)
                if (!decode(reader, run.files[i]))
                    return false;
            if (!reader.ok() || !reader.atEnd())
                return false;
            expected = std::size_t(entry) + 1;
        }
        return !whole || expected == chunkCount(run.files.size());
    };
    const bool names = readPart(Part::Names, true, [](Reader &reader, File &file) {
        file.oldName = reader.text(reader.number(4));
        file.newName = reader.text(reader.number(4));
        file.newNameWasFree = reader.number(1) != 0;
        return true;
    });
    const bool made = names && readPart(Part::Made, false, [](Reader &reader, File &file) {
        const std::uint64_t method = reader.number(1);
        platform::FileStamp stamp;
        stamp.identity.device = reader.number(8);
        stamp.identity.inode = reader.number(8);
        stamp.size = std::int64_t(reader.number(8));
        stamp.modifiedSeconds = std::int64_t(reader.number(8));
        stamp.modifiedNanoseconds = std::int64_t(reader.number(8));
        stamp.changedSeconds = std::int64_t(reader.number(8));
        stamp.changedNanoseconds = std::int64_t(reader.number(8));
        if (method == unsigned(Method::Link) || method == unsigned(Method::Copy)) {
            file.method = Method(method);
            file.stamp = stamp;
        }
        return method <= unsigned(Method::Copy);
    });
    const bool oldFiles = made && readPart(Part::OldFiles, false, [](Reader &reader, File &file) {
        const std::uint64_t value = reader.number(1);
        file.oldFile = OldFile(value);
        return value <= unsigned(OldFile::Kept);
    });
    if (!oldFiles)
        return Run();
    return run;
}

void RunJournal::writePlan(const std::string &directory, bool deleteOld, const std::vector<File> &files,
                           const std::string &owner)
{
    std::size_t at = 0;
    writePlan(directory, deleteOld, files.size(), [&](File &file) { file = files[at++]; }, owner);
}

void RunJournal::writePlan(const std::string &directory, bool deleteOld, std::size_t count,
                           const std::function<void(File &)> &next, const std::string &owner)
{
    write(Sync::Full, [&](sqlite3 *db) {
        Statement(db, "DELETE FROM KelvaraJournal").run();
        Statement head(db, "INSERT INTO KelvaraJournal(Entry, Phase, Directory, DeleteOld, Owner, Files)"
                           " VALUES(0, ?, ?, ?, ?, ?)");
        head.bindInt64(1, int(Phase::Planned));
        head.bindBlob(2, bytesOf(directory));
        head.bindInt64(3, deleteOld ? 1 : 0);
        head.bindBlob(4, bytesOf(owner));
        head.bindInt64(5, std::int64_t(count));
        head.run();

        Statement insert(db, "INSERT INTO KelvaraJournal(Entry, Files, Data) VALUES(?, ?, ?)");
        // One chunk's files at a time; the buffer keeps its size from chunk
        // to chunk.
        File file;
        QByteArray names;
        for (std::size_t first = 0; first < count; first += kChunkFiles) {
            const std::size_t end = std::min(count, first + kChunkFiles);
            names.clear();
            for (std::size_t i = first; i < end; ++i) {
                next(file);
                put(names, file.oldName.size(), 4);
                names.append(file.oldName.data(), qsizetype(file.oldName.size()));
                put(names, file.newName.size(), 4);
                names.append(file.newName.data(), qsizetype(file.newName.size()));
                put(names, file.newNameWasFree ? 1 : 0, 1);
            }
            insert.bindInt64(1, entryOf(Part::Names, first / kChunkFiles));
            insert.bindInt64(2, std::int64_t(end - first));
            insert.bindBlob(3, names);
            insert.run();
            insert.reset();
        }
    });
}

std::size_t RunJournal::chunkOf(std::size_t file)
{
    return file / kChunkFiles;
}

void RunJournal::recordMade(const std::vector<Made> &made, std::optional<Phase> phase, Sync sync)
{
    write(sync, [&](sqlite3 *db) {
        const auto encode = [](QByteArray &out, const Made *m) {
            if (!m) {
                out.append(QByteArray(qsizetype(kMadeBytes), '\0'));
                return;
            }
            put(out, unsigned(m->method), 1);
            put(out, m->stamp.identity.device, 8);
            put(out, m->stamp.identity.inode, 8);
            put(out, std::uint64_t(m->stamp.size), 8);
            put(out, std::uint64_t(m->stamp.modifiedSeconds), 8);
            put(out, std::uint64_t(m->stamp.modifiedNanoseconds), 8);
            put(out, std::uint64_t(m->stamp.changedSeconds), 8);
            put(out, std::uint64_t(m->stamp.changedNanoseconds), 8);
        };
        writePart(db, Part::Made, kMadeBytes, fileCount(db), made, encode, Rows::ReplaceTouched);
        if (phase)
            updatePhase(db, *phase);
    });
}

void RunJournal::recordOldFiles(const std::vector<Handled> &handled, std::optional<Phase> phase)
{
    write(Sync::Normal, [&](sqlite3 *db) {
        writePart(db, Part::OldFiles, 1, fileCount(db), handled, [](QByteArray &out, const Handled *h) {
            put(out, h ? unsigned(h->oldFile) : unsigned(OldFile::Pending), 1);
        });
        if (phase)
            updatePhase(db, *phase);
    });
}

void RunJournal::setPhase(Phase phase, Sync sync, const std::optional<std::string> &owner)
{
    write(sync, [&](sqlite3 *db) {
        updatePhase(db, phase);
        if (owner) {
            Statement update(db, "UPDATE KelvaraJournal SET Owner = ? WHERE Entry = 0");
            update.bindBlob(1, bytesOf(*owner));
            update.run();
        }
    });
}

} // namespace store
