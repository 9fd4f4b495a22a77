#include "ops/Search.h"

#include "ops/Inputs.h"
#include "ops/NameRules.h"
#include "ops/Progress.h"
#include "platform/CodePage.h"
#include "platform/CopyFile.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/Path.h"
#include "store/FileTable.h"

namespace ops {

namespace {

constexpr std::size_t kEntriesPerUpdate = 64;

SearchResult notStarted(std::errc error)
{
    SearchResult result{SearchResult::Outcome::NotStarted, {}};
    result.code = platform::windowsErrorCode(std::make_error_code(error));
    return result;
}

} // namespace

SearchResult searchFiles(store::Dataset &scratch, const std::optional<std::string> &directory,
                         const std::optional<std::string> &target, const platform::CodePage &codePage,
                         Progress *progress)
{
    return searchFiles([&scratch](const auto &next, const auto &whole) { return writeList(scratch, next, whole); },
                       directory, target, codePage, progress);
}

SearchResult searchFiles(const ListWriter &write, const std::optional<std::string> &directory,
                         const std::optional<std::string> &target, const platform::CodePage &codePage,
                         Progress *progress)
{
    using Outcome = SearchResult::Outcome;
    if (const std::optional<Box> empty = firstEmptyBox(&directory, &target, nullptr))
        return {*empty == Box::Directory ? Outcome::EmptyDirectory : Outcome::EmptyTarget, {}};
    if (!directory)
        return notStarted(std::errc::invalid_argument);

    // A NUL byte would cut the path short and read another directory.
    if (directory->find('\0') != std::string::npos)
        return notStarted(std::errc::invalid_argument);
    // A relative text while the working directory has been removed names
    // nothing that can be read.
    const std::string absolute = platform::absolutePath(*directory);
    if (absolute.empty())
        return notStarted(std::errc::no_such_file_or_directory);
    platform::DirectoryEnumeration entries(absolute);
    std::string_view name;
    if (!entries.next(name)) {
        SearchResult result{Outcome::NotStarted, {}};
        result.code =
            platform::windowsErrorCode(entries.error() ? entries.error() : std::make_error_code(std::errc::io_error));
        return result;
    }

    // No name holds a character the code page cannot hold, so such a target
    // matches nothing; a NUL byte is in no name either.
    const std::string foldedTarget = target ? codePage.foldCase(*target) : std::string(1, '\0');
    bool unread = true; // `name` holds the first entry, not looked at yet
    ProgressReport report(progress);
    std::size_t read = 0;
    const std::optional<WrittenList> written = write(
        [&](std::string_view &match) {
            while (unread || entries.next(name)) {
                unread = false;
                ++read;
                // An entry is read in a fraction of a microsecond: telling of
                // every one would cost more than the reading. Every 64th keeps
                // the count moving and a stop prompt. Stopped by the user: what
                // was read so far is the list.
                if (read % kEntriesPerUpdate == 0 && !report.file(read, name))
                    return false;
                // A copy's temporary file, left by a run that was killed: listing
                // it would give it a new name of its own, and the next copy to its
                // new name removes it anyway.
                if (nameMatches(name, foldedTarget, codePage) && !platform::isCopyTemporaryName(name)) {
                    match = name;
                    return true;
                }
            }
            return false;
        },
        [&entries] { return !entries.error(); });
    entries.close();

    if (!written) {
        // The directory failed to read part way: a list of the part read
        // would pass for the whole folder.
        SearchResult result{Outcome::NotStarted, {}};
        result.code = platform::windowsErrorCode(entries.error());
        return result;
    }
    SearchResult result{Outcome::Listed, absolute, written->count};
    result.fingerprint = written->fingerprint;
    return result;
}

std::optional<WrittenList> writeList(store::Dataset &scratch, const std::function<bool(std::string_view &name)> &next,
                                     const std::function<bool()> &whole)
{
    ListFingerprint fingerprint;
    const std::optional<int> count = store::filetable::writeList(
        scratch, next, [&fingerprint](qint64 key, std::string_view name) { fingerprint.add(key, name); }, whole);
    if (!count)
        return std::nullopt;
    return WrittenList{*count, fingerprint.value()};
}

ListWriter writeApart(store::filetable::RowValues &rows)
{
    return [&rows](const std::function<bool(std::string_view & name)> &next,
                   const std::function<bool()> &whole) -> std::optional<WrittenList> {
        rows = {};
        ListFingerprint fingerprint;
        std::string_view name;
        while (next(name)) {
            const qint64 key = store::filetable::detachedKey(rows.size());
            rows.add(key, name);
            fingerprint.add(key, name);
        }
        if (whole && !whole()) {
            rows = {};
            return std::nullopt;
        }
        return WrittenList{int(rows.size()), fingerprint.value()};
    };
}

} // namespace ops
