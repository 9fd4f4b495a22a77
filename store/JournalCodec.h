#pragma once

#include "platform/FileIdentity.h"

#include "store/JournalRecord.h"

#include <QByteArray>

#include <optional>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace store::journalcodec {

// The files of a run are kept a chunk to a row: a row per file would cost a
// run of 100,000 files three passes of 100,000 row writes, a noticeable part
// of the run itself. Each part of what is known of the files has rows of its
// own, so that writing one part never rewrites another; a row's Entry is its
// part (high 32 bits) and its chunk, Files how many files it holds, and Data
// packs them one after the other:
//   Names     per file: the old name, the new name (each its length in 4
//             bytes, then its bytes), 1 when the new name was free
//   Made      per file: the method (0 while not made), then the stamp; a
//             stamp that is the file's identity alone (every other field 0,
//             as a renamed file's) is written as that identity, the method
//             marked 0x80 (from version 2); no rows while nothing is made
//   OldFiles  per file: what became of the old file; no rows while nothing did
//   TakenBack per file: 1 when an undo took it back; no rows before an undo
//   Identities per file: the old file's device and inode number where the
//             run may rename it (all zeros where not), written with the
//             plan; no rows in journals of builds that renamed nothing, nor
//             for chunks without one
// Numbers are little-endian. Entry 0 is the run itself; its Data holds the
// journal's version, null in journals of builds that wrote none, which have
// the same form. Each field is written by one function here and read back
// by its inverse beside it.
enum class Part : std::int64_t { Names = 1, Made = 2, OldFiles = 3, TakenBack = 4, Identities = 5 };

constexpr std::size_t kChunkFiles = 1024;

std::int64_t entryOf(Part part, std::size_t chunk);
// The last Entry a row of `part` can have.
std::int64_t lastEntryOf(Part part);
std::size_t chunkCount(std::size_t files);

// Appends packed values to a buffer.
class Writer {
public:
    explicit Writer(QByteArray &out) : out_(out) {}
    void number(std::uint64_t value, int bytes);
    // Its length (4 bytes), then its bytes.
    void text(std::string_view bytes);

private:
    QByteArray &out_;
};

// Reads what Writer wrote and fails softly: a journal cut short or written by
// something else reads as no journal at all.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : data_(bytes.constData()), left_(std::size_t(bytes.size())) {}
    // The reader keeps no copy: the bytes must outlive it.
    explicit Reader(QByteArray &&) = delete;
    bool ok() const { return ok_; }
    bool atEnd() const { return left_ == 0; }
    std::uint64_t number(int bytes);
    std::string text();

private:
    bool take(std::size_t size);

    const char *data_;
    std::size_t left_;
    bool ok_ = true;
};

// The head's Data: the journal's version, then the identity of the run's
// directory where it is known.
QByteArray version(const std::optional<platform::FileIdentity> &directory = std::nullopt);
// The head's Phase; a value no version of the program wrote reads as None,
// so that nothing is done on its strength.
runjournal::Phase phaseOf(std::int64_t value);

// The phase of a head that holds what the program writes (a known version,
// phase and flag, an absolute directory); None for any other.
runjournal::Phase headPhase(const runjournal::Stored &stored);
// The run's directory's identity, where the head holds one.
std::optional<platform::FileIdentity> directoryIdentityOf(const runjournal::Stored &stored);

// A file of the Names part.
void putNames(Writer &out, const PlannedFile &file);
// A file of the Made part; a file not made (no method) is all zeros.
void putMade(Writer &out, std::optional<Method> method, const platform::FileStamp &stamp);
// A file of the OldFiles part.
void putOldFile(Writer &out, runjournal::OldFile oldFile);
// A file of the TakenBack part.
void putTakenBack(Writer &out, bool takenBack);
// A file of the Identities part; a file without one is all zeros.
void putIdentity(Writer &out, const std::optional<platform::FileIdentity> &identity);

// How many files a Made row says were made, from the methods alone.
std::size_t countMade(const QByteArray &madeRow);

// What RunJournal::decode does: the stored rows checked whole, into `run`.
runjournal::Status decode(const runjournal::Stored &stored, runjournal::Run &run);

} // namespace store::journalcodec
