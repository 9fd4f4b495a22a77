#include "store/RunJournal.h"
#include "store/Transaction.h"

#include "store/Bytes.h"
#include "store/DataError.h"
#include "store/JournalCodec.h"
#include "store/Statement.h"

#include "platform/ProcessOwner.h"

#include <algorithm>
#include <cstdint>

namespace store {

namespace {

// A statement on the journal's table, %1 standing for its name.
QByteArray sqlOf(const char *text)
{
    return QByteArray(text).replace("%1", runjournal::table);
}

// The statements on the journal's table. Each is prepared once on the
// connection and kept there (see prepareStatements()).
namespace sql {
const QByteArray tableExists = sqlOf("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '%1'");
const QByteArray updatePhase = sqlOf("UPDATE %1 SET Phase = ? WHERE Entry = 0");
const QByteArray setOwner = sqlOf("UPDATE %1 SET Owner = ? WHERE Entry = 0");
const QByteArray fileCount = sqlOf("SELECT Files FROM %1 WHERE Entry = 0");
const QByteArray clearPart = sqlOf("DELETE FROM %1 WHERE Entry BETWEEN ? AND ?");
const QByteArray replaceRow = sqlOf("INSERT OR REPLACE INTO %1(Entry, Files, Data) VALUES(?, ?, ?)");
const QByteArray head = sqlOf("SELECT Phase, Directory, DeleteOld, Owner, Files, Data FROM %1 WHERE Entry = 0");
const QByteArray rows = sqlOf("SELECT Entry, Files, Data FROM %1 WHERE Entry <> 0 ORDER BY Entry");
const QByteArray phaseAndOwner = sqlOf("SELECT Phase, Owner FROM %1 WHERE Entry = 0");
const QByteArray partData = sqlOf("SELECT Data FROM %1 WHERE Entry BETWEEN ? AND ?");
const QByteArray clearAll = sqlOf("DELETE FROM %1");
const QByteArray insertRow = sqlOf("INSERT INTO %1(Entry, Files, Data) VALUES(?, ?, ?)");
const QByteArray insertHead = sqlOf("INSERT INTO %1(Entry, Phase, Directory, DeleteOld, Owner, Files, Data)"
                                    " VALUES(0, ?, ?, ?, ?, ?, ?)");
} // namespace sql

} // namespace

namespace runjournal {

const QByteArray createStatement = sqlOf("CREATE TABLE IF NOT EXISTS %1("
                                         " Entry INTEGER PRIMARY KEY,"
                                         " Phase INTEGER,"
                                         " Directory BLOB,"
                                         " DeleteOld BOOLEAN,"
                                         " Owner BLOB,"
                                         " Files INTEGER,"
                                         " Data BLOB);");

} // namespace runjournal

namespace {

using Phase = RunJournal::Phase;
using OldFile = RunJournal::OldFile;
using journalcodec::entryOf;
using journalcodec::kChunkFiles;
using journalcodec::lastEntryOf;
using journalcodec::Part;
using journalcodec::Writer;

bool tableExists(Connection &db)
{
    const Connection::Prepared exists = db.prepared(sql::tableExists);
    return exists->step();
}

void updatePhase(Connection &db, Phase phase)
{
    const Connection::Prepared update = db.prepared(sql::updatePhase);
    update->bindInt64(1, int(phase));
    update->run();
}

void setOwner(Connection &db, const std::string &owner)
{
    const Connection::Prepared update = db.prepared(sql::setOwner);
    update->bindBlob(1, owner);
    update->run();
}

// How many files the journaled run has; 0 when there is no run.
std::size_t fileCount(Connection &db)
{
    const Connection::Prepared count = db.prepared(sql::fileCount);
    return count->step() ? std::size_t(std::max<std::int64_t>(0, count->columnInt64(0))) : 0;
}

enum class Rows { ReplaceAll, ReplaceTouched };

// Writes the rows of `part` from the values given: one pass over them, one
// row per chunk that has any, holding exactly the values given for it.
// `encode` writes the value of a file, of a file it was not given (null)
// too. ReplaceAll drops the part's other rows; ReplaceTouched keeps them.
template <typename Item, typename Encode> void writePart(Connection &db, Part part, std::size_t files,
                                                         const std::vector<Item> &values, const Encode &encode,
                                                         Rows rows = Rows::ReplaceAll)
{
    if (rows == Rows::ReplaceAll) {
        const Connection::Prepared clear = db.prepared(sql::clearPart);
        clear->bindInt64(1, entryOf(part, 0));
        clear->bindInt64(2, lastEntryOf(part));
        clear->run();
    }

    std::vector<std::vector<const Item *>> byChunk(journalcodec::chunkCount(files));
    for (const Item &item : values)
        if (item.index < files)
            byChunk[item.index / kChunkFiles].push_back(&item);
    const Connection::Prepared insert = db.prepared(sql::replaceRow);
    QByteArray packed;
    for (std::size_t chunk = 0; chunk < byChunk.size(); ++chunk) {
        if (byChunk[chunk].empty())
            continue;
        const std::size_t first = chunk * kChunkFiles, end = std::min(files, first + kChunkFiles);
        std::vector<const Item *> at(end - first, nullptr);
        for (const Item *item : byChunk[chunk])
            at[item->index - first] = item;
        packed.resize(0);
        Writer out(packed);
        for (const Item *item : at)
            encode(out, item);
        insert->bindInt64(1, entryOf(part, chunk));
        insert->bindInt64(2, std::int64_t(at.size()));
        insert->bindBlob(3, packed);
        insert->run();
        insert->reset();
    }
}

} // namespace

RunJournal::RunJournal(Connection &connection) : connection_(connection)
{
}

template <typename Work> void RunJournal::write(Sync sync, const Work &work)
{
    connection_.ensureOpen();
    Connection &db = connection_;
    if (connection_.inTransaction()) {
        // Someone else's transaction is open (the run's write batch): what is
        // written now commits when that one does, which a durable write cannot
        // wait for.
        if (sync == Sync::Full)
            throw DataError(QLatin1String(runjournal::table)
                            + QStringLiteral(": cannot be written durably inside another transaction"));
        db.prepared(runjournal::createStatement)->run();
        work(db);
        return;
    }
    Transaction transaction(connection_, sync);
    db.prepared(runjournal::createStatement)->run();
    work(db);
    transaction.commit();
}

void RunJournal::prepareStatements() noexcept
{
    try {
        connection_.ensureOpen();
        for (const QByteArray *sql :
             {&runjournal::createStatement, &sql::phaseAndOwner, &sql::clearAll, &sql::insertHead, &sql::insertRow,
              &sql::fileCount, &sql::replaceRow, &sql::clearPart, &sql::updatePhase})
            connection_.prepared(*sql);
    } catch (const DataError &) {
        // A table not made yet: its statements are prepared at their use.
    }
}

RunJournal::Status RunJournal::decode(const Stored &stored, Run &run)
{
    return journalcodec::decode(stored, run);
}

namespace {

// The journal's rows, read as they stand.
enum class StoredRows { All, HeadOnly };

RunJournal::Stored storedIn(Connection &db, StoredRows which = StoredRows::All)
{
    RunJournal::Stored stored;
    if (!tableExists(db))
        return stored;
    const Connection::Prepared head = db.prepared(sql::head);
    if (head->step()) {
        stored.hasHead = true;
        stored.phase = head->columnInt64(0);
        stored.directory = head->columnBytes(1);
        stored.deleteOld = head->columnInt64(2);
        stored.owner = head->columnBytes(3);
        stored.files = head->columnInt64(4);
        stored.version = head->columnBytes(5);
    }
    if (which == StoredRows::HeadOnly)
        return stored;
    const Connection::Prepared rows = db.prepared(sql::rows);
    while (rows->step())
        stored.rows.push_back({rows->columnInt64(0), rows->columnInt64(1), rows->columnBytes(2)});
    return stored;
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

// What can be proven of the owner of an unfinished run that stands in the
// journal's table; nullopt when none stands there.
std::optional<platform::OwnerState> ownerOfUnfinished(Connection &db)
{
    const Connection::Prepared head = db.prepared(sql::phaseAndOwner);
    if (!head->step() || !runjournal::isUnfinished(journalcodec::phaseOf(head->columnInt64(0))))
        return std::nullopt;
    return platform::ownerState(stringOf(head->columnBytes(1)));
}

// The same where the table may not have been made yet.
std::optional<platform::OwnerState> unfinishedOwner(Connection &db)
{
    if (!tableExists(db))
        return std::nullopt;
    return ownerOfUnfinished(db);
}

// Whether an unfinished run stands in the journal that a new plan must not
// replace: one of another process that may still be at work, or one of this
// very process, which a failure left as it stands until it is ended. Asked
// within a write, which has made the table.
bool heldUnfinished(Connection &db)
{
    const std::optional<platform::OwnerState> state = ownerOfUnfinished(db);
    return state && *state != platform::OwnerState::Dead;
}

} // namespace

bool RunJournal::unfinishedOfUnprovenOwner() const
{
    connection_.ensureOpen();
    return unfinishedOwner(connection_) == platform::OwnerState::Unknown;
}

bool RunJournal::unfinishedOfThisProcess() const
{
    connection_.ensureOpen();
    return unfinishedOwner(connection_) == platform::OwnerState::ThisProcess;
}

std::optional<RunJournal::Head> RunJournal::undoableHead() const
{
    connection_.ensureOpen();
    Connection &db = connection_;
    const Stored stored = storedIn(db, StoredRows::HeadOnly);
    const Phase phase = journalcodec::headPhase(stored);
    // A stopped run changed only the files it made before the stop: those
    // are what an undo takes back, not the rows it listed. Only the method
    // bytes are looked at.
    std::size_t made = 0;
    const bool looks = undoable(phase, [&db, &made] {
        const Connection::Prepared chunks = db.prepared(sql::partData);
        chunks->bindInt64(1, entryOf(Part::Made, 0));
        chunks->bindInt64(2, lastEntryOf(Part::Made));
        while (chunks->step())
            made += journalcodec::countMade(chunks->columnBytes(0));
        return made > 0;
    });
    if (!looks)
        return std::nullopt;
    Head head;
    head.phase = phase;
    head.directory = stringOf(stored.directory);
    head.directoryIdentity = journalcodec::directoryIdentityOf(stored);
    head.files = phase == Phase::Stopped ? made : std::size_t(std::max<std::int64_t>(0, stored.files));
    head.owner = stringOf(stored.owner);
    return head;
}

RunJournal::Status RunJournal::read(Run &run) const
{
    connection_.ensureOpen();
    return decode(storedIn(connection_), run);
}

RunJournal::Claim RunJournal::claim(Purpose purpose, const std::string &owner, Unproven unproven)
{
    Claim claim;
    // An undo's start must be on the disk before its first file changes; a
    // recovery lost to a power cut is simply done again.
    write(purpose == Purpose::Undo ? Sync::Full : Sync::Normal, [&](Connection &db) {
        Run run;
        const Status status = decode(storedIn(db), run);
        if (status == Status::Damaged) {
            claim.outcome = ClaimOutcome::Damaged;
            return;
        }
        if (status == Status::Empty)
            return;
        if (runjournal::isUnfinished(run.phase)) {
            switch (platform::ownerState(run.owner)) {
            case platform::OwnerState::Alive:
                claim.outcome = ClaimOutcome::OwnerAlive;
                return;
            case platform::OwnerState::Unknown:
                if (unproven == Unproven::Leave) {
                    claim.outcome = ClaimOutcome::OwnerUnknown;
                    return;
                }
                break;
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

bool RunJournal::writePlan(const std::string &directory, bool deleteOld, std::size_t count,
                           const std::function<PlannedFile()> &next, const std::string &owner,
                           const std::optional<platform::FileIdentity> &directoryIdentity)
{
    bool written = false;
    write(Sync::Full, [&](Connection &db) {
        if (heldUnfinished(db))
            return;
        db.prepared(sql::clearAll)->run();
        const Connection::Prepared head = db.prepared(sql::insertHead);
        head->bindInt64(1, int(Phase::Planned));
        head->bindBlob(2, directory);
        head->bindInt64(3, deleteOld ? 1 : 0);
        head->bindBlob(4, owner);
        head->bindInt64(5, std::int64_t(count));
        head->bindBlob(6, journalcodec::version(directoryIdentity));
        head->run();

        const Connection::Prepared insert = db.prepared(sql::insertRow);
        const auto row = [&insert](Part part, std::size_t first, std::size_t files, const QByteArray &data) {
            insert->bindInt64(1, entryOf(part, first / kChunkFiles));
            insert->bindInt64(2, std::int64_t(files));
            insert->bindBlob(3, data);
            insert->run();
            insert->reset();
        };
        // One chunk's files at a time; the buffers keep their size from chunk
        // to chunk.
        QByteArray names, identities;
        for (std::size_t first = 0; first < count; first += kChunkFiles) {
            const std::size_t end = std::min(count, first + kChunkFiles);
            names.resize(0);
            identities.resize(0);
            Writer namesOut(names), identitiesOut(identities);
            bool anyIdentity = false;
            for (std::size_t i = first; i < end; ++i) {
                const PlannedFile file = next();
                journalcodec::putNames(namesOut, file);
                journalcodec::putIdentity(identitiesOut, file.identity);
                anyIdentity = anyIdentity || file.identity;
            }
            row(Part::Names, first, end - first, names);
            if (anyIdentity)
                row(Part::Identities, first, end - first, identities);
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
    write(sync, [&](Connection &db) {
        const auto encode = [](Writer &out, const Made *m) {
            if (m)
                journalcodec::putMade(out, m->method, m->stamp);
            else
                journalcodec::putMade(out, std::nullopt, platform::FileStamp{});
        };
        writePart(db, Part::Made, fileCount(db), made, encode, Rows::ReplaceTouched);
        if (phase)
            updatePhase(db, *phase);
    });
}

void RunJournal::recordOldFiles(const std::vector<Handled> &handled, std::optional<Phase> phase)
{
    write(Sync::Normal, [&](Connection &db) {
        writePart(db, Part::OldFiles, fileCount(db), handled, [](Writer &out, const Handled *h) {
            journalcodec::putOldFile(out, h ? h->oldFile : OldFile::Pending);
        });
        if (phase)
            updatePhase(db, *phase);
    });
}

void RunJournal::setPhase(Phase phase, Sync sync, const std::optional<std::string> &owner)
{
    write(sync, [&](Connection &db) {
        updatePhase(db, phase);
        if (owner)
            setOwner(db, *owner);
    });
}

void RunJournal::recordUndo(const std::vector<bool> &takenBack)
{
    write(Sync::Normal, [&](Connection &db) {
        struct Mark {
            std::size_t index;
        };
        std::vector<Mark> marks;
        for (std::size_t i = 0; i < takenBack.size(); ++i)
            if (takenBack[i])
                marks.push_back({i});
        writePart(db, Part::TakenBack, fileCount(db), marks,
                  [](Writer &out, const Mark *mark) { journalcodec::putTakenBack(out, mark != nullptr); });
        const bool all = std::all_of(takenBack.begin(), takenBack.end(), [](bool b) { return b; });
        updatePhase(db, all ? Phase::Undone : Phase::PartlyUndone);
    });
}

void RunJournal::discard()
{
    write(Sync::Normal, [](Connection &db) { db.prepared(sql::clearAll)->run(); });
}

} // namespace store
