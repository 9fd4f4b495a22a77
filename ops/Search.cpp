#include "ops/Search.h"

#include "ops/NameRules.h"
#include "ops/Reset.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileOps.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/PublicFunction.h"

namespace ops {

std::string absoluteDirectory(const std::string &directory)
{
    if (!directory.empty() && directory.front() == '/')
        return directory;
    std::string cwd = platform::currentDirectory();
    // A working directory that cannot be named (it was removed) gives a
    // relative text no place to stand; joining it to "" would turn "." into
    // the root directory. Empty tells the search there is nothing to read.
    if (cwd.empty())
        return {};
    if (cwd.back() != '/')
        cwd += '/';
    return cwd + directory;
}

SearchResult searchFiles(store::Dataset &scratch, const std::string &directory, const std::string &target,
                         const platform::CodePage &codePage)
{
    using Outcome = SearchResult::Outcome;
    if (directory.empty())
        return {Outcome::EmptyDirectory, {}};
    if (target.empty())
        return {Outcome::EmptyTarget, {}};

    const std::string absolute = absoluteDirectory(directory);
    // A NUL byte would cut the path short and read another directory.
    if (absolute.empty() || absolute.find('\0') != std::string::npos)
        return {Outcome::NotStarted, {}};
    platform::DirectoryEnumeration entries(absolute);
    std::string_view name;
    if (!entries.next(name))
        return {Outcome::NotStarted, {}};

    std::string foldedTarget = target;
    asciiFoldInPlace(foldedTarget);

    ReopenQuery(&scratch, QStringLiteral("Select * From Kelvara"), QStringLiteral("数据库打开失败"));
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
        scratch.fieldByName(QStringLiteral("Namelot")).setAsBytes(QByteArray(name.data(), qsizetype(name.size())));
        scratch.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(true);
        scratch.post();
        scratch.next();
        ++listed;
    } while (entries.next(name));
    entries.close();

    disableRemainingRows(scratch);
    return {Outcome::Listed, absolute, listed};
}

} // namespace ops
