#include "store/JournalCodec.h"

#include "store/Bytes.h"

#include "platform/EntryNames.h"

#include <algorithm>

namespace store::journalcodec {

namespace {

using Phase = runjournal::Phase;
using OldFile = runjournal::OldFile;
using File = runjournal::File;
using Stored = runjournal::Stored;
using Status = runjournal::Status;

// Version 2 has the short record of a file whose stamp is its identity alone
// (a renamed file's); version 3 also the identity of the run's directory
// after the version in the head's Data. A journal of version 1 or 2 reads
// with its directory's identity unknown.
constexpr std::uint32_t kVersion = 3;
constexpr std::uint32_t kFirstVersionWithDirectory = 3;
constexpr std::uint32_t kFirstVersionRead = 1;
constexpr int kVersionBytes = 4;
// Beside a made file's method: the stamp that follows is the identity alone,
// every other field 0. A renamed file keeps everything but its name, and the
// journal needs only to know it again: 17 bytes instead of 57.
constexpr unsigned kIdentityOnly = 0x80;
constexpr int kTextLengthBytes = 4;
constexpr std::int64_t kLastPart = std::int64_t(Part::Identities);

// The one encoding of a file's stamp.
void putStamp(Writer &out, const platform::FileStamp &stamp)
{
    out.number(stamp.identity.device, 8);
    out.number(stamp.identity.inode, 8);
    out.number(std::uint64_t(stamp.size), 8);
    out.number(std::uint64_t(stamp.modifiedSeconds), 8);
    out.number(std::uint64_t(stamp.modifiedNanoseconds), 8);
    out.number(std::uint64_t(stamp.changedSeconds), 8);
    out.number(std::uint64_t(stamp.changedNanoseconds), 8);
}

platform::FileStamp takeStamp(Reader &in)
{
    platform::FileStamp stamp;
    stamp.identity.device = in.number(8);
    stamp.identity.inode = in.number(8);
    stamp.size = std::int64_t(in.number(8));
    stamp.modifiedSeconds = std::int64_t(in.number(8));
    stamp.modifiedNanoseconds = std::int64_t(in.number(8));
    stamp.changedSeconds = std::int64_t(in.number(8));
    stamp.changedNanoseconds = std::int64_t(in.number(8));
    return stamp;
}

bool knownNanoseconds(std::int64_t value)
{
    return value >= 0 && value < 1000000000;
}

// The inverses of the put functions, each checking what it read: false for
// anything the writer would not have written.
bool takeNames(Reader &in, File &file)
{
    file.oldName = in.text();
    file.newName = in.text();
    const std::uint64_t free = in.number(1);
    file.newNameWasFree = free == 1;
    return free <= 1 && platform::isBareName(file.oldName) && platform::isNameBelow(file.newName);
}

// The stamp of a made file, in the form its method byte says; the method
// without that mark.
platform::FileStamp takeMadeStamp(Reader &in, std::uint64_t &method)
{
    if (!(method & kIdentityOnly))
        return takeStamp(in);
    method &= ~std::uint64_t(kIdentityOnly);
    platform::FileStamp stamp;
    stamp.identity.device = in.number(8);
    stamp.identity.inode = in.number(8);
    return stamp;
}

bool takeMade(Reader &in, File &file)
{
    std::uint64_t method = in.number(1);
    const bool identityOnly = method & kIdentityOnly;
    const platform::FileStamp stamp = takeMadeStamp(in, method);
    if (identityOnly && method == 0)
        return false;
    if (method == 0)
        return stamp == platform::FileStamp{};
    if (method > unsigned(Method::Rename) || stamp.size < 0 || !knownNanoseconds(stamp.modifiedNanoseconds)
        || !knownNanoseconds(stamp.changedNanoseconds))
        return false;
    file.method = Method(method);
    file.stamp = stamp;
    return true;
}

bool takeOldFile(Reader &in, File &file)
{
    const std::uint64_t value = in.number(1);
    file.oldFile = OldFile(value);
    return value <= unsigned(OldFile::Kept);
}

bool takeTakenBack(Reader &in, File &file)
{
    const std::uint64_t value = in.number(1);
    file.takenBack = value == 1;
    return value <= 1;
}

bool takeIdentity(Reader &in, File &file)
{
    platform::FileIdentity identity;
    identity.device = in.number(8);
    identity.inode = in.number(8);
    // An inode number is never 0: zeros are a file the run was not to rename.
    if (identity.inode != 0)
        file.identity = identity;
    return identity.inode != 0 || identity.device == 0;
}

// The fewest bytes a file's names take.
std::size_t leastNameBytes()
{
    static const std::size_t least = [] {
        QByteArray bytes;
        Writer out(bytes);
        putNames(out, PlannedFile{});
        return std::size_t(bytes.size());
    }();
    return least;
}

// Decodes the chunks of one part into `files`, each chunk by its place:
// anything the writer would not have written fails. `whole`: every chunk
// must be there.
template <typename Take> bool decodePart(const std::vector<Stored::Row> &rows, std::size_t &at, Part part, bool whole,
                                         std::vector<File> &files, const Take &take)
{
    std::size_t expected = 0;
    const std::size_t chunks = chunkCount(files.size());
    for (; at < rows.size() && (rows[at].entry >> 32) == std::int64_t(part); ++at) {
        const Stored::Row &row = rows[at];
        const std::int64_t chunk = row.entry - entryOf(part, 0);
        if (chunk < std::int64_t(expected) || chunk >= std::int64_t(chunks)
            || (whole && chunk != std::int64_t(expected)))
            return false;
        const std::size_t first = std::size_t(chunk) * kChunkFiles;
        const std::size_t count = std::min(files.size() - first, kChunkFiles);
        if (row.files != std::int64_t(count))
            return false;
        Reader reader(row.data);
        for (std::size_t i = first; i < first + count; ++i)
            if (!take(reader, files[i]) || !reader.ok())
                return false;
        if (!reader.atEnd())
            return false;
        expected = std::size_t(chunk) + 1;
    }
    return !whole || expected == chunks;
}

// Whether every row belongs to a known part and the head's count of files is
// one the names stored can hold, in as many chunks as there are rows of
// names: the count is believed no further, before anything is made for that
// many files.
bool countFits(const Stored &stored)
{
    std::size_t nameBytes = 0, nameRows = 0;
    for (const Stored::Row &row : stored.rows) {
        if (row.entry < entryOf(Part::Names, 0) || (row.entry >> 32) > kLastPart)
            return false;
        if ((row.entry >> 32) == std::int64_t(Part::Names)) {
            nameBytes += std::size_t(row.data.size());
            ++nameRows;
        }
    }
    return stored.files >= 0 && std::uint64_t(stored.files) <= nameBytes / leastNameBytes()
           && chunkCount(std::size_t(stored.files)) == nameRows;
}

} // namespace

std::int64_t entryOf(Part part, std::size_t chunk)
{
    return (std::int64_t(part) << 32) | std::int64_t(chunk);
}

std::int64_t lastEntryOf(Part part)
{
    return entryOf(part, 0xFFFFFFFFu);
}

std::size_t chunkCount(std::size_t files)
{
    return (files + kChunkFiles - 1) / kChunkFiles;
}

void Writer::number(std::uint64_t value, int bytes)
{
    char packed[8] = {};
    for (int i = 0; i < bytes; ++i)
        packed[i] = char((value >> (8 * i)) & 0xFF);
    out_.append(packed, bytes);
}

void Writer::text(std::string_view bytes)
{
    number(bytes.size(), kTextLengthBytes);
    out_.append(bytes.data(), qsizetype(bytes.size()));
}

std::uint64_t Reader::number(int bytes)
{
    if (!take(std::size_t(bytes)))
        return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(data_[i - bytes])) << (8 * i);
    return value;
}

std::string Reader::text()
{
    const std::size_t size = std::size_t(number(kTextLengthBytes));
    if (!take(size))
        return {};
    return std::string(data_ - size, size);
}

bool Reader::take(std::size_t size)
{
    if (!ok_ || size > left_) {
        ok_ = false;
        return false;
    }
    data_ += size;
    left_ -= size;
    return true;
}

QByteArray version(const std::optional<platform::FileIdentity> &directory)
{
    QByteArray bytes;
    Writer out(bytes);
    out.number(kVersion, kVersionBytes);
    if (directory) {
        out.number(directory->device, 8);
        out.number(directory->inode, 8);
    }
    return bytes;
}

namespace {

// The head's Data read: whether it is what a version of the program wrote,
// and the directory's identity where it holds one.
bool readVersion(const QByteArray &data, std::optional<platform::FileIdentity> &directory)
{
    directory.reset();
    if (data.isNull())
        return true;
    Reader in(data);
    const std::uint64_t number = in.number(kVersionBytes);
    if (number < kFirstVersionRead || number > kVersion || !in.ok())
        return false;
    if (number >= kFirstVersionWithDirectory && !in.atEnd()) {
        platform::FileIdentity identity;
        identity.device = in.number(8);
        identity.inode = in.number(8);
        if (!in.ok() || identity.inode == 0)
            return false;
        directory = identity;
    }
    return in.atEnd();
}

} // namespace

Phase phaseOf(std::int64_t value)
{
    return value >= int(Phase::Planned) && value <= int(Phase::PartlyUndone) ? Phase(value) : Phase::None;
}

std::optional<platform::FileIdentity> directoryIdentityOf(const Stored &stored)
{
    std::optional<platform::FileIdentity> directory;
    readVersion(stored.version, directory);
    return directory;
}

Phase headPhase(const Stored &stored)
{
    if (!stored.hasHead)
        return Phase::None;
    if (std::optional<platform::FileIdentity> directory; !readVersion(stored.version, directory))
        return Phase::None;
    if (stored.deleteOld != 0 && stored.deleteOld != 1)
        return Phase::None;
    const QByteArray &directory = stored.directory;
    if (directory.isEmpty() || directory.front() != '/' || directory.contains('\0'))
        return Phase::None;
    return phaseOf(stored.phase);
}

void putNames(Writer &out, const PlannedFile &file)
{
    out.text(file.oldName);
    out.text(file.newName);
    out.number(file.newNameWasFree ? 1 : 0, 1);
}

void putMade(Writer &out, std::optional<Method> method, const platform::FileStamp &stamp)
{
    if (method && stamp == platform::FileStamp{stamp.identity}) {
        out.number(unsigned(*method) | kIdentityOnly, 1);
        putIdentity(out, stamp.identity);
        return;
    }
    out.number(method ? unsigned(*method) : 0, 1);
    putStamp(out, stamp);
}

void putOldFile(Writer &out, runjournal::OldFile oldFile)
{
    out.number(unsigned(oldFile), 1);
}

void putTakenBack(Writer &out, bool takenBack)
{
    out.number(takenBack ? 1 : 0, 1);
}

void putIdentity(Writer &out, const std::optional<platform::FileIdentity> &identity)
{
    out.number(identity ? identity->device : 0, 8);
    out.number(identity ? identity->inode : 0, 8);
}

std::size_t countMade(const QByteArray &madeRow)
{
    // Unchecked beyond the methods: a file whose stamp is cut short still
    // counts by its method.
    Reader in(madeRow);
    std::size_t made = 0;
    while (!in.atEnd() && in.ok()) {
        std::uint64_t method = in.number(1);
        takeMadeStamp(in, method);
        if (method != 0)
            ++made;
    }
    return made;
}

Status decode(const Stored &stored, runjournal::Run &run)
{
    run = runjournal::Run();
    if (!stored.hasHead)
        return stored.rows.empty() ? Status::Empty : Status::Damaged;
    const Phase phase = headPhase(stored);
    if (phase == Phase::None || !countFits(stored))
        return Status::Damaged;

    run.phase = phase;
    run.directoryIdentity = directoryIdentityOf(stored);
    run.directory = stringOf(stored.directory);
    run.deleteOld = stored.deleteOld != 0;
    run.owner = stringOf(stored.owner);
    run.files.resize(std::size_t(stored.files));

    std::size_t at = 0;
    const bool valid = decodePart(stored.rows, at, Part::Names, true, run.files, takeNames)
                       && decodePart(stored.rows, at, Part::Made, false, run.files, takeMade)
                       && decodePart(stored.rows, at, Part::OldFiles, false, run.files, takeOldFile)
                       && decodePart(stored.rows, at, Part::TakenBack, false, run.files, takeTakenBack)
                       && decodePart(stored.rows, at, Part::Identities, false, run.files, takeIdentity)
                       && at == stored.rows.size();
    if (!valid) {
        run = runjournal::Run();
        return Status::Damaged;
    }
    return Status::Valid;
}

} // namespace store::journalcodec
