// The journal's decoder over arbitrary rows: the database it reads is
// whatever file the program finds, so nothing in it may crash the program,
// make it allocate far beyond the bytes stored, or hand recovery and undo a
// name outside the run's directory.
//
// Input, numbers little-endian, anything cut short read as zero or empty:
//   flags      1 byte: bit 0 the head row is there, bit 1 its version is not
//              null, bit 2 the rows are given as they are (else sorted by
//              Entry, one per Entry, none at 0, as the database keeps them)
//   phase, deleteOld, files      8 bytes each
//   directory, owner, version    each a 4-byte length, then that many bytes
//   rows, to the end of the input (a few dozen at most): Entry and Files,
//              8 bytes each, then Data as a length and its bytes
//
// Checked: a Valid run has only bare old names and new names below its
// directory, an absolute directory, and no more files than the Names rows'
// bytes can hold (9 bytes the least a file takes); anything else leaves the
// run empty. Run with -malloc_limit_mb (script/fuzz), so that an allocation
// out of proportion to the input fails too.
#include "FuzzInput.h"

#include "platform/EntryNames.h"
#include "store/RunJournal.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using store::RunJournal;

constexpr std::size_t kMostRows = 64;
constexpr std::int64_t kNamesPart = 1;
constexpr std::size_t kLeastNameBytes = 9;

// Takes numbers and byte strings from the front of the input.
class Bytes {
public:
    Bytes(const std::uint8_t *data, std::size_t size) : data_(data), left_(size) {}
    bool atEnd() const { return left_ == 0; }
    std::uint64_t number(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes && left_ > 0; ++i, ++data_, --left_)
            value |= std::uint64_t(*data_) << (8 * i);
        return value;
    }
    std::int64_t signedNumber() { return std::int64_t(number(8)); }
    QByteArray blob()
    {
        const std::size_t size = std::min<std::size_t>(number(4), left_);
        const QByteArray out(reinterpret_cast<const char *>(data_), qsizetype(size));
        data_ += size;
        left_ -= size;
        return out;
    }

private:
    const std::uint8_t *data_;
    std::size_t left_;
};

RunJournal::Stored storedFrom(const std::uint8_t *data, std::size_t size)
{
    Bytes in(data, size);
    RunJournal::Stored stored;
    const std::uint64_t flags = in.number(1);
    stored.hasHead = flags & 1;
    stored.phase = in.signedNumber();
    stored.deleteOld = in.signedNumber();
    stored.files = in.signedNumber();
    stored.directory = in.blob();
    stored.owner = in.blob();
    const QByteArray version = in.blob();
    if (flags & 2)
        stored.version = version.isNull() ? QByteArray("") : version;
    while (!in.atEnd() && stored.rows.size() < kMostRows) {
        RunJournal::Stored::Row row;
        row.entry = in.signedNumber();
        row.files = in.signedNumber();
        row.data = in.blob();
        stored.rows.push_back(row);
    }
    if (!(flags & 4)) {
        auto &rows = stored.rows;
        const auto byEntry = [](const auto &a, const auto &b) { return a.entry < b.entry; };
        std::stable_sort(rows.begin(), rows.end(), byEntry);
        rows.erase(std::unique(rows.begin(), rows.end(),
                               [](const auto &a, const auto &b) { return a.entry == b.entry; }),
                   rows.end());
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto &r) { return r.entry == 0; }), rows.end());
    }
    return stored;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const RunJournal::Stored stored = storedFrom(data, size);
    RunJournal::Run run;
    // Filled beforehand, so that an answer other than Valid is seen to empty it.
    run.directory = "/left over";
    run.files.resize(1);
    const RunJournal::Status status = RunJournal::decode(stored, run);

    if (status != RunJournal::Status::Valid) {
        FUZZ_CHECK(run.phase == RunJournal::Phase::None && run.directory.empty() && !run.deleteOld && run.owner.empty()
                       && run.files.empty(),
                   "a run left behind an answer that is not Valid");
        FUZZ_CHECK(status != RunJournal::Status::Empty || (!stored.hasHead && stored.rows.empty()),
                   "Empty with rows stored");
        return 0;
    }

    std::size_t nameBytes = 0;
    for (const RunJournal::Stored::Row &row : stored.rows)
        if ((row.entry >> 32) == kNamesPart)
            nameBytes += std::size_t(row.data.size());
    FUZZ_CHECK(run.files.size() <= nameBytes / kLeastNameBytes,
               std::to_string(run.files.size()) + " files from " + std::to_string(nameBytes) + " bytes of names");
    FUZZ_CHECK(!run.directory.empty() && run.directory.front() == '/', "directory " + printable(run.directory));
    FUZZ_CHECK(run.phase != RunJournal::Phase::None, "a Valid run without a phase");
    for (const RunJournal::File &file : run.files) {
        FUZZ_CHECK(platform::isBareName(file.oldName), "old name " + printable(file.oldName));
        FUZZ_CHECK(platform::isNameBelow(file.newName), "new name " + printable(file.newName));
    }
    return 0;
}
