#include "ops/Modify.h"

#include "ops/NameRules.h"
#include "platform/FileOps.h"
#include "store/Connection.h"
#include "store/Dataset.h"

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ops {

namespace {

std::string join(const std::string &directory, const std::string &name)
{
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + '/' + name;
}

std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameAt(const store::Dataset &list, int row, int column)
{
    const QByteArray bytes = list.valueAt(row, column).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The first row whose copy would overwrite a listed file: its new name is
// the name of another listed file, or a new name an earlier, different name
// already took. -1 when the run is safe.
int firstCollision(const store::Dataset &list, const std::string &target, const std::string &replacement,
                   const platform::CodePage &codePage)
{
    const int column = list.columnIndex(QStringLiteral("Namelot"));
    const int rows = list.recordCount();
    std::vector<std::string> oldNames(static_cast<std::size_t>(rows));
    std::unordered_set<std::string> listed;
    for (int row = 0; row < rows; ++row) {
        oldNames[std::size_t(row)] = nameAt(list, row, column);
        listed.insert(oldNames[std::size_t(row)]);
    }
    std::unordered_map<std::string, std::string> takenBy; // new name -> old name
    for (int row = 0; row < rows; ++row) {
        const std::string &old = oldNames[std::size_t(row)];
        std::string fresh = MakeNewName(old, target, replacement, codePage);
        if (fresh != old && listed.count(fresh))
            return row;
        const auto [it, inserted] = takenBy.emplace(std::move(fresh), old);
        if (!inserted && it->second != old)
            return row;
    }
    return -1;
}

} // namespace

ModifyResult modifyFiles(store::Dataset &list, const std::string &directory, const std::string &target,
                         const std::string &replacement, bool deleteOld, const platform::CodePage &codePage)
{
    using Outcome = ModifyResult::Outcome;
    if (target.empty())
        return {Outcome::EmptyTarget};
    if (replacement.empty())
        return {Outcome::EmptyReplacement};
    if (!list.active() || list.recordCount() <= 0)
        return {Outcome::NothingListed};

    const QString namelot = QStringLiteral("Namelot");
    if (list.columnIndex(namelot) >= 0) {
        const int row = firstCollision(list, target, replacement, codePage);
        if (row >= 0) {
            list.moveTo(row);
            return {Outcome::CopyFailed, collisionCode};
        }
    }

    std::set<std::string> written; // directories that received copies
    list.first();
    while (!list.eof()) {
        const QByteArray bytes = list.fieldByName(namelot).asBytes();
        const std::string old(bytes.constData(), std::size_t(bytes.size()));
        const std::string fresh = join(directory, MakeNewName(old, target, replacement, codePage));
        if (const std::error_code ec = platform::copyFile(join(directory, old), fresh))
            return {Outcome::CopyFailed, platform::windowsErrorCode(ec)};
        if (deleteOld)
            written.insert(parentOf(fresh));
        list.next();
    }

    // The old files go only once every copy is on stable storage: a power
    // cut right after a delete must not find the copy still in the cache.
    for (const std::string &dir : written) {
        if (const std::error_code ec = platform::syncDirectory(dir))
            return {Outcome::CopyFailed, platform::windowsErrorCode(ec)};
    }

    store::WriteBatch batch(list.connection());
    list.first();
    while (!list.eof()) {
        if (deleteOld) {
            const QByteArray bytes = list.fieldByName(namelot).asBytes();
            platform::deleteFile(join(directory, std::string(bytes.constData(), std::size_t(bytes.size()))));
        }
        list.edit();
        list.fieldByName(QStringLiteral("FileEnable")).setAsBoolean(false);
        list.post();
        list.next();
    }
    return {Outcome::Finished};
}

} // namespace ops
