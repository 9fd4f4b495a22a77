#include "store/RunJournal.h"

#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Statement.h"

#include "platform/FileIdentity.h"
#include "platform/ProcessOwner.h"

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
//   TakenBack per file: 1 when an undo took it back; no rows before an undo
// Numbers are little-endian. Entry 0 is the run itself; its Data holds the
// journal's version (4 bytes), null in journals of builds that wrote none,
// which have the same form.
enum class Part : std::int64_t { Names = 1, Made = 2, OldFiles = 3, TakenBack = 4 };

std::int64_t entryOf(Part part, std::size_t chunk)
{
    return (std::int64_t(part) << 32) | std::int64_t(chunk);
}

constexpr std::size_t kChunkFiles = 1024;
constexpr std::size_t kMadeBytes = 1 + 7 * 8;
// The fewest bytes a file's names take: two lengths and the flag.
constexpr std::size_t kLeastNameBytes = 4 + 4 + 1;
constexpr std::uint32_t kVersion = 1;
constexpr std::int64_t kLastPart = std::int64_t(Part::TakenBack);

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
    return value >= int(Phase::Planned) && value <= int(Phase::PartlyUndone) ? Phase(value) : Phase::None;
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

bool RunJournal::isBareName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

bool RunJournal::isNameBelow(std::string_view name)
{
    if (name.starts_with("./"))
        name.remove_prefix(2);
    if (name.empty())
        return false;
    for (;;) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (slash == std::string_view::npos)
            return isBareName(part);
        if (!isBareName(part))
            return false;
        name.remove_prefix(slash + 1);
    }
}

namespace {

// Decodes the chunks of one part into `files`, each chunk by its place:
// anything the writer would not have written fails. `whole`: every chunk
// must be there.
template <typename Decode>
bool decodePart(const std::vector<RunJournal::Stored::Row> &rows, std::size_t &at, Part part, bool whole,
                std::vector<RunJournal::File> &files, const Decode &decode)
{
    std::size_t expected = 0;
    const std::size_t chunks = chunkCount(files.size());
    for (; at < rows.size() && (rows[at].entry >> 32) == std::int64_t(part); ++at) {
        const RunJournal::Stored::Row &row = rows[at];
        const std::int64_t chunk = row.entry - entryOf(part, 0);
        if (chunk < std::int64_t(expected) || chunk >= std::int64_t(chunks) || (whole && chunk != std::int64_t(expected)))
            return false;
        const std::size_t first = std::size_t(chunk) * kChunkFiles;
        const std::size_t count = std::min(files.size() - first, kChunkFiles);
        if (row.files != std::int64_t(count))
            return false;
        Reader reader(row.data);
        for (std::size_t i = first; i < first + count; ++i)
            if (!decode(reader, files[i]) || !reader.ok())
                return false;
        if (!reader.atEnd())
            return false;
        expected = std::size_t(chunk) + 1;
    }
    return !whole || expected == chunks;
}

bool knownNanoseconds(std::int64_t value)
{
    return value >= 0 && value < 1000000000;
}

} // namespace

namespace {

// The phase of a head that holds what the program writes (a known version,
// phase and flag, an absolute directory); None for any other.
Phase headPhase(const RunJournal::Stored &stored)
{
    if (!stored.hasHead)
        return Phase::None;
    if (!stored.version.isNull()) {
        Reader version(stored.version);
        if (version.number(4) != kVersion || !version.ok() || !version.atEnd())
            return Phase::None;
    }
    if (stored.deleteOld != 0 && stored.deleteOld != 1)
        return Phase::None;
    const QByteArray &directory = stored.directory;
    if (directory.isEmpty() || directory.front() != '/' || directory.contains('\0'))
        return Phase::None;
    return phaseOf(stored.phase);
}

} // namespace

RunJournal::Status RunJournal::decode(const Stored &stored, Run &run)
{
    run = Run();
    if (!stored.hasHead)
        return stored.rows.empty() ? Status::Empty : Status::Damaged;
    const auto damaged = [&run] {
        run = Run();
        return Status::Damaged;
    };
    const Phase phase = headPhase(stored);
    if (phase == Phase::None)
        return damaged();
    const std::string directory(stored.directory.constData(), std::size_t(stored.directory.size()));

    // The count is believed only as far as the names stored can hold it,
    // before anything is made for that many files.
    std::size_t nameBytes = 0, nameRows = 0;
    for (const Stored::Row &row : stored.rows) {
        if (row.entry < entryOf(Part::Names, 0) || (row.entry >> 32) > kLastPart)
            return damaged();
        if ((row.entry >> 32) == std::int64_t(Part::Names)) {
            nameBytes += std::size_t(row.data.size());
            ++nameRows;
        }
    }
    if (stored.files < 0 || std::uint64_t(stored.files) > nameBytes / kLeastNameBytes
        || chunkCount(std::size_t(stored.files)) != nameRows)
        return damaged();

    run.phase = phase;
    run.directory = directory;
    run.deleteOld = stored.deleteOld != 0;
    run.owner = std::string(stored.owner.constData(), std::size_t(stored.owner.size()));
    run.files.resize(std::size_t(stored.files));

    std::size_t at = 0;
    const bool names = decodePart(stored.rows, at, Part::Names, true, run.files, [](Reader &reader, File &file) {
        file.oldName = reader.text(reader.number(4));
        file.newName = reader.text(reader.number(4));
        const std::uint64_t free = reader.number(1);
        file.newNameWasFree = free == 1;
        return free <= 1 && isBareName(file.oldName) && isNameBelow(file.newName);
    });
    const bool made = names && decodePart(stored.rows, at, Part::Made, false, run.files, [](Reader &reader, File &file) {
        const std::uint64_t method = reader.number(1);
        platform::FileStamp stamp;
        stamp.identity.device = reader.number(8);
        stamp.identity.inode = reader.number(8);
        stamp.size = std::int64_t(reader.number(8));
        stamp.modifiedSeconds = std::int64_t(reader.number(8));
        stamp.modifiedNanoseconds = std::int64_t(reader.number(8));
        stamp.changedSeconds = std::int64_t(reader.number(8));
        stamp.changedNanoseconds = std::int64_t(reader.number(8));
        if (method == 0)
            return stamp == platform::FileStamp{};
        if (method > unsigned(Method::Copy) || stamp.size < 0 || !knownNanoseconds(stamp.modifiedNanoseconds)
            || !knownNanoseconds(stamp.changedNanoseconds))
            return false;
        file.method = Method(method);
        file.stamp = stamp;
        return true;
    });
    const bool oldFiles = made && decodePart(stored.rows, at, Part::OldFiles, false, run.files, [](Reader &reader, File &file) {
        const std::uint64_t value = reader.number(1);
        file.oldFile = OldFile(value);
        return value <= unsigned(OldFile::Kept);
    });
    const bool takenBack = oldFiles && decodePart(stored.rows, at, Part::TakenBack, false, run.files, [](Reader &reader, File &file) {
        const std::uint64_t value = reader.number(1);
        file.takenBack = value == 1;
        return value <= 1;
    });
    if (!takenBack || at != stored.rows.size())
        return damaged();
    return Status::Valid;
}

namespace {

// The journal's rows, read as they stand.
enum class StoredRows { All, HeadOnly };

RunJournal::Stored storedIn(sqlite3 *db, StoredRows which = StoredRows::All)
{
    RunJournal::Stored stored;
    if (!tableExists(db))
        return stored;
    Statement head(db, "SELECT Phase, Directory, DeleteOld, Owner, Files, Data FROM KelvaraJournal WHERE Entry = 0");
    if (head.step()) {
        stored.hasHead = true;
        stored.phase = head.columnInt64(0);
        stored.directory = head.columnBytes(1);
        stored.deleteOld = head.columnInt64(2);
        stored.owner = head.columnBytes(3);
        stored.files = head.columnInt64(4);
        stored.version = head.columnBytes(5);
    }
    if (which == StoredRows::HeadOnly)
        return stored;
    Statement rows(db, "SELECT Entry, Files, Data FROM KelvaraJournal WHERE Entry <> 0 ORDER BY Entry");
    while (rows.step())
        stored.rows.push_back({rows.columnInt64(0), rows.columnInt64(1), rows.columnBytes(2)});
    return stored;
}

bool unfinished(Phase phase)
{
    return phase == Phase::Planned || phase == Phase::CopiesMade || phase == Phase::Undoing;
}

// Whether an undo can take back a run in `phase`; `madeAny` (asked only
// for a stopped run) whether it made any new name.
template <typename MadeAny> bool undoable(Phase phase, const MadeAny &madeAny)
{
    switch (phase) {
    case Phase::Finished:
    case Phase::DeletesDone:
    case Phase::PartlyUndone:
        return true;
    case Phase::Stopped:
        return madeAny();
    default:
        return false;
    }
}

void setOwner(sqlite3 *db, const std::string &owner)
{
    Statement update(db, "UPDATE KelvaraJournal SET Owner = ? WHERE Entry = 0");
    update.bindBlob(1, bytesOf(owner));
    update.run();
}

// Whether an unfinished run of another process that may still be at work
// stands in the journal.
bool heldByAnother(sqlite3 *db)
{
    if (!tableExists(db))
        return false;
    Statement head(db, "SELECT Phase, Owner FROM KelvaraJournal WHERE Entry = 0");
    if (!head.step() || !unfinished(phaseOf(head.columnInt64(0))))
        return false;
    const platform::OwnerState state = platform::ownerState(stringOf(head, 1));
    return state == platform::OwnerState::Alive || state == platform::OwnerState::Unknown;
}

} // namespace

bool RunJournal::looksUndoable() const
{
    return undoableHead().has_value();
}

std::optional<RunJournal::Head> RunJournal::undoableHead() const
{
    connection_.ensureOpen();
    sqlite3 *db = connection_.handle();
    const Stored stored = storedIn(db, StoredRows::HeadOnly);
    const Phase phase = headPhase(stored);
    const bool looks = undoable(phase, [db] {
        // Only the method bytes are looked at.
        Statement chunks(db, "SELECT Data FROM KelvaraJournal WHERE Entry BETWEEN ? AND ?");
        chunks.bindInt64(1, entryOf(Part::Made, 0));
        chunks.bindInt64(2, entryOf(Part::Made, 0xFFFFFFFFu));
        while (chunks.step()) {
            const QByteArray packed = chunks.columnBytes(0);
            for (qsizetype at = 0; at < packed.size(); at += qsizetype(kMadeBytes))
                if (packed[at] != 0)
                    return true;
        }
        return false;
    });
    if (!looks)
        return std::nullopt;
    Head head;
    head.phase = phase;
    head.directory = std::string(stored.directory.constData(), std::size_t(stored.directory.size()));
    head.files = std::size_t(std::max<std::int64_t>(0, stored.files));
    head.owner = std::string(stored.owner.constData(), std::size_t(stored.owner.size()));
    return head;
}

RunJournal::Status RunJournal::read(Run &run) const
{
    connection_.ensureOpen();
    return decode(storedIn(connection_.handle()), run);
}

RunJournal::Run RunJournal::read() const
{
    Run run;
    read(run);
    return run;
}

RunJournal::Claim RunJournal::claim(Purpose purpose, const std::string &owner)
{
    Claim claim;
    // An undo's start must be on the disk before its first file changes; a
    // recovery lost to a power cut is simply done again.
    write(purpose == Purpose::Undo ? Sync::Full : Sync::Normal, [&](sqlite3 *db) {
        Run run;
        const Status status = decode(storedIn(db), run);
        if (status == Status::Damaged) {
            claim.outcome = ClaimOutcome::Damaged;
            return;
        }
        if (status == Status::Empty)
            return;
        if (unfinished(run.phase)) {
            switch (platform::ownerState(run.owner)) {
            case platform::OwnerState::Alive:
                claim.outcome = ClaimOutcome::OwnerAlive;
                return;
            case platform::OwnerState::Unknown:
                claim.outcome = ClaimOutcome::OwnerUnknown;
                return;
            case platform::OwnerState::Dead:
            case platform::OwnerState::ThisProcess:
                break;
            }
            if (purpose != Purpose::Recover)
                return;
        } else if (purpose != Purpose::Undo || !undoable(run.phase, [&run] {
                       return std::any_of(run.files.begin(), run.files.end(),
                                          [](const File &f) { return f.method.has_value(); });
                   })) {
            return;
        } else {
            updatePhase(db, Phase::Undoing);
            run.phase = Phase::Undoing;
        }
        setOwner(db, owner);
        run.owner = owner;
        claim.outcome = ClaimOutcome::Claimed;
        claim.run = std::move(run);
    });
    return claim;
}

bool RunJournal::writePlan(const std::string &directory, bool deleteOld, const std::vector<File> &files,
                           const std::string &owner)
{
    std::size_t at = 0;
    return writePlan(directory, deleteOld, files.size(), [&](File &file) { file = files[at++]; }, owner);
}

bool RunJournal::writePlan(const std::string &directory, bool deleteOld, std::size_t count,
                           const std::function<void(File &)> &next, const std::string &owner)
{
    bool written = false;
    write(Sync::Full, [&](sqlite3 *db) {
        if (heldByAnother(db))
            return;
        Statement(db, "DELETE FROM KelvaraJournal").run();
        Statement head(db, "INSERT INTO KelvaraJournal(Entry, Phase, Directory, DeleteOld, Owner, Files, Data)"
                           " VALUES(0, ?, ?, ?, ?, ?, ?)");
        head.bindInt64(1, int(Phase::Planned));
        head.bindBlob(2, bytesOf(directory));
        head.bindInt64(3, deleteOld ? 1 : 0);
        head.bindBlob(4, bytesOf(owner));
        head.bindInt64(5, std::int64_t(count));
        QByteArray version;
        put(version, kVersion, 4);
        head.bindBlob(6, version);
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
        written = true;
    });
    return written;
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

void RunJournal::recordUndo(const std::vector<bool> &takenBack)
{
    write(Sync::Normal, [&](sqlite3 *db) {
        struct Mark {
            std::size_t index;
        };
        std::vector<Mark> marks;
        for (std::size_t i = 0; i < takenBack.size(); ++i)
            if (takenBack[i])
                marks.push_back({i});
        writePart(db, Part::TakenBack, 1, fileCount(db), marks,
                  [](QByteArray &out, const Mark *mark) { put(out, mark ? 1 : 0, 1); });
        const bool all = std::all_of(takenBack.begin(), takenBack.end(), [](bool b) { return b; });
        updatePhase(db, all ? Phase::Undone : Phase::PartlyUndone);
    });
}

void RunJournal::discard()
{
    write(Sync::Normal, [](sqlite3 *db) { Statement(db, "DELETE FROM KelvaraJournal").run(); });
}

} // namespace store
