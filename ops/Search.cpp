#include "ops/Search.h"

#include "ops/NameRules.h"
#include "platform/CodePage.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

namespace ops {

SearchResult searchFiles(store::Dataset &scratch, const std::string &directory, const std::string &target,
                         const platform::CodePage &codePage)
{
    using Outcome = SearchResult::Outcome;
    if (directory.empty())
        return {Outcome::EmptyDirectory, {}};
    if (target.empty())
        return {Outcome::EmptyTarget, {}};

    const std::string absolute = platform::absolutePath(directory);
    // A NUL byte would cut the path short and read another directory.
    if (absolute.empty() || absolute.find('\0') != std::string::npos)
        return {Outcome::NotStarted, {}};
    platform::DirectoryEnumeration entries(absolute);
    std::string_view name;
    if (!entries.next(name))
        return {Outcome::NotStarted, {}};

    const std::string foldedTarget = codePage.foldCase(target);

    ReopenQuery(&scratch, store::filetable::allRowsQuery, store::filetable::openFailedText);
    // Every post of the search goes into one transaction, committed when this
    // scope ends, also through an error.
    store::WriteBatch batch(scratch.connection());

    int listed = 0;
    do {
        // A copy's temporary file, left by a run that was killed: listing it
        // would give it a new name of its own, and the next copy to its new
        // name removes it anyway.
        if (!nameMatches(name, foldedTarget, codePage) || platform::isCopyTemporaryName(name))
            continue;
        if (scratch.eof())
            scratch.insert();
        else
            scratch.edit();
        scratch.fieldByName(store::filetable::nameColumn).setAsBytes(QByteArray(name.data(), qsizetype(name.size())));
        scratch.fieldByName(store::filetable::enableColumn).setAsBoolean(true);
        scratch.post();
        scratch.next();
        ++listed;
    } while (entries.next(name));
    entries.close();

    store::filetable::disableRemainingRows(scratch);
    return {Outcome::Listed, absolute, listed};
}

} // namespace ops
