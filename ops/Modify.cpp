#include "ops/Modify.h"

#include "ops/NameRules.h"
#include "platform/FileOps.h"
#include "store/Connection.h"
#include "store/Dataset.h"

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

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

// Which directory entry a path designates: its directory (by device and
// inode when it exists, so that "./b", "x/../b" and "b" all come out alike)
// and its last component. A new name holding a separator can reach a listed
// file under another spelling; comparing the texts would miss that.
class EntryKeys {
public:
    explicit EntryKeys(std::string directory) : directory_(std::move(directory)) {}

    std::string of(const std::string &name)
    {
        const std::string path = join(directory_, name);
        const std::size_t slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        auto it = parents_.find(parent);
        if (it == parents_.end()) {
            struct stat st;
            std::string key;
            if (::stat(parent.c_str(), &st) == 0)
                key = "i" + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino);
            else
                key = "p" + parent; // the copy will fail there; its text is all there is
            it = parents_.emplace(parent, std::move(key)).first;
        }
        return it->second + '/' + base;
    }

private:
    std::string directory_;
    std::unordered_map<std::string, std::string> parents_;
};

// The first row whose copy would overwrite a listed file: its new name is
// the name of another listed file, or a new name an earlier, different name
// already took. -1 when the run is safe.
int firstCollision(const store::Dataset &list, const std::string &directory, const std::string &target,
                   const std::string &replacement, const platform::CodePage &codePage)
{
    const int column = list.columnIndex(QStringLiteral("Namelot"));
    const int rows = list.recordCount();
    EntryKeys keys(directory);
    std::vector<std::string> oldNames(static_cast<std::size_t>(rows));
    std::vector<std::string> oldKeys(static_cast<std::size_t>(rows));
    std::unordered_set<std::string> listed;
    for (int row = 0; row < rows; ++row) {
        oldNames[std::size_t(row)] = nameAt(list, row, column);
        oldKeys[std::size_t(row)] = keys.of(oldNames[std::size_t(row)]);
        listed.insert(oldKeys[std::size_t(row)]);
    }
    std::unordered_map<std::string, std::string> takenBy; // new entry -> old entry
    for (int row = 0; row < rows; ++row) {
        const std::string &old = oldKeys[std::size_t(row)];
        std::string fresh = keys.of(MakeNewName(oldNames[std::size_t(row)], target, replacement, codePage));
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
        const int row = firstCollision(list, directory, target, replacement, codePage);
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
        // A NUL byte would cut the path short at the system call and make the
        // copy, and later the delete, act on another file: no name holds one.
        if (old.find('\0') != std::string::npos || fresh.find('\0') != std::string::npos)
            return {Outcome::CopyFailed, platform::windowsErrorCode(std::make_error_code(std::errc::invalid_argument))};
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
