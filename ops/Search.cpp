#include "ops/Search.h"

#include "ops/NameRules.h"
#include "ops/Progress.h"
#include "platform/CodePage.h"
#include "platform/CopyFile.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/Path.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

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
    using Outcome = SearchResult::Outcome;
    if (directory && directory->empty())
        return {Outcome::EmptyDirectory, {}};
    if (target && target->empty())
        return {Outcome::EmptyTarget, {}};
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
        result.code = platform::windowsErrorCode(entries.error() ? entries.error()
                                                                 : std::make_error_code(std::errc::io_error));
        return result;
    }

    // No name holds a character the code page cannot hold, so such a target
    // matches nothing; a NUL byte is in no name either.
    const std::string foldedTarget = target ? codePage.foldCase(*target) : std::string(1, '\0');
    bool unread = true; // `name` holds the first entry, not looked at yet
    Progress::State state;
    const WrittenList written = writeList(scratch, [&](std::string_view &match) {
        while (unread || entries.next(name)) {
            unread = false;
            ++state.filesDone;
            // An entry is read in a fraction of a microsecond: telling of
            // every one would cost more than the reading. Every 64th keeps
            // the count moving and a stop prompt. Stopped by the user: what
            // was read so far is the list.
            if (progress && state.filesDone % kEntriesPerUpdate == 0) {
                state.currentName = name;
                if (!progress->update(state))
                    return false;
            }
            // A copy's temporary file, left by a run that was killed: listing
            // it would give it a new name of its own, and the next copy to its
            // new name removes it anyway.
            if (nameMatches(name, foldedTarget, codePage) && !platform::isCopyTemporaryName(name)) {
                match = name;
                return true;
            }
        }
        return false;
    });
    entries.close();

    SearchResult result{Outcome::Listed, absolute, written.count};
    result.fingerprint = written.fingerprint;
    return result;
}

WrittenList writeList(store::Dataset &scratch, const std::function<bool(std::string_view &name)> &next)
{
    ListFingerprint fingerprint;
    ReopenQuery(&scratch, store::filetable::allRowsQuery, store::filetable::openFailedText);
    // Every post goes into one transaction, committed when this scope ends,
    // also through an error.
    store::WriteBatch batch(scratch.connection());

    int count = 0;
    std::string_view name;
    while (next(name)) {
        if (scratch.eof())
            scratch.insert();
        else
            scratch.edit();
        scratch.fieldByName(store::filetable::nameColumn).setAsBytes(QByteArray(name.data(), qsizetype(name.size())));
        scratch.fieldByName(store::filetable::enableColumn).setAsBoolean(true);
        scratch.post();
        fingerprint.add(scratch.fieldByName(store::filetable::keyColumn).asInteger(), name);
        scratch.next();
        ++count;
    }

    store::filetable::disableRemainingRows(scratch);
    return {count, fingerprint.value()};
}

} // namespace ops
