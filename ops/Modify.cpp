#include "ops/Modify.h"

#include "ops/NameRules.h"
#include "platform/FileOps.h"
#include "store/Connection.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace ops {

namespace {

std::string nameAt(const store::Dataset &list, int row, int column)
{
    const QByteArray bytes = list.valueAt(row, column).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Which directory entry a path designates: its directory (by device and
// inode when it exists, so that "./b", "x/../b" and "b" all come out alike)
// and its last component. A new name holding a separator can reach a listed
// file under another spelling; comparing the texts would miss that.
//
// A name without a separator is an entry of the listed directory itself, and
// nearly every name is one: its key is the name as it stands, with nothing
// to look up or to build. Any other name whose directory turns out to be the
// listed one gets the same key (its last component); the rest get their
// directory's identity in front, with a leading "/" that no name of an entry
// holds, so the two kinds never meet.
class EntryKeys {
public:
    explicit EntryKeys(std::string directory) : directory_(std::move(directory))
    {
        own_ = identity(platform::parentDirectory(platform::joinPath(directory_, "x")));
    }

    // The key of `name`: empty when it is `name` itself.
    std::string of(const std::string &name)
    {
        if (name.find('/') == std::string::npos)
            return {};
        const std::string path = platform::joinPath(directory_, name);
        const std::size_t slash = path.rfind('/');
        const std::string base = path.substr(slash + 1);
        const std::string &parent = identity(platform::parentDirectory(path));
        // An empty key stands for the name itself, so an empty last
        // component keeps its directory in front.
        if (parent == own_ && !base.empty())
            return base;
        return "/" + parent + '/' + base;
    }

private:
    const std::string &identity(const std::string &parent)
    {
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
        return it->second;
    }

    std::string directory_;
    std::string own_;
    std::unordered_map<std::string, std::string> parents_;
};

// The new name of every listed row, and the first row whose copy would
// overwrite a listed file: its new name is the name of another listed file,
// or a new name an earlier, different name already took (-1 when the run is
// safe).
struct Plan {
    std::vector<std::string> oldNames;
    std::vector<std::string> newNames;
    int collision = -1;
};

Plan planRun(const store::Dataset &list, const std::string &directory, const std::string &target,
             const std::string &replacement, const platform::CodePage &codePage)
{
    const int column = list.columnIndex(store::filetable::nameColumn);
    const std::size_t rows = std::size_t(list.recordCount());
    EntryKeys keys(directory);
    Plan plan;
    std::vector<std::string> &oldNames = plan.oldNames;
    oldNames.resize(rows);
    std::vector<std::string> oldKeys(rows);
    const auto oldKey = [&](std::size_t row) -> std::string_view {
        return oldKeys[row].empty() ? std::string_view(oldNames[row]) : std::string_view(oldKeys[row]);
    };
    std::unordered_set<std::string_view> listed;
    listed.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        oldNames[row] = nameAt(list, int(row), column);
        oldKeys[row] = keys.of(oldNames[row]);
        listed.insert(oldKey(row));
    }

    plan.newNames.resize(rows);
    std::vector<std::string> newKeys(rows);
    std::unordered_map<std::string_view, std::size_t> takenBy; // new entry -> the row that took it
    takenBy.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        plan.newNames[row] = MakeNewName(oldNames[row], target, replacement, codePage);
        newKeys[row] = keys.of(plan.newNames[row]);
        const std::string_view fresh = newKeys[row].empty() ? std::string_view(plan.newNames[row])
                                                            : std::string_view(newKeys[row]);
        const std::string_view old = oldKey(row);
        if (fresh != old && listed.count(fresh)) {
            plan.collision = int(row);
            return plan;
        }
        const auto [it, inserted] = takenBy.emplace(fresh, row);
        if (!inserted && oldKey(it->second) != old) {
            plan.collision = int(row);
            return plan;
        }
    }
    return plan;
}


// A file's identity: its device and inode.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity &) const = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity &id) const noexcept
    {
        return std::hash<std::uint64_t>()(std::uint64_t(id.inode) * 1000003u ^ std::uint64_t(id.device));
    }
};

// The entry at `path` (follow false) or the file it leads to (follow true).
std::optional<Identity> identityOf(const std::string &path, bool follow)
{
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// Keeps a copy from replacing what the run must keep: a listed file other
// than the row's own, or a copy the run made of another file. The plan
// compares names, but a file system that ignores letter case gives one file
// names that differ ("IMG_1.jpg" is "img_1.jpg" there), and so does a hard
// link anywhere; only the files' identities tell. Nearly every new name is
// free, so the identities are gathered only once a new name is found taken.
class CopyGuard {
public:
    CopyGuard(const std::string &directory, const Plan &plan) : directory_(directory), plan_(plan) {}

    // Whether `taken`, the entry at row `row`'s new name, must be kept from
    // its copy. (The row's own file there the copy refuses by itself.)
    bool keeps(std::size_t row, const Identity &taken)
    {
        gather(row);
        if (listed_.count(taken))
            return true;
        // A copy of this same file (its name is listed twice) may be made again.
        const auto copy = copies_.find(taken);
        return copy != copies_.end() && copy->second != identityOf(oldPath(row), true);
    }

    // Row `row` has its copy now.
    void copied(std::size_t row)
    {
        if (gathered_)
            record(row);
    }

private:
    std::string oldPath(std::size_t row) const { return platform::joinPath(directory_, plan_.oldNames[row]); }
    std::string freshPath(std::size_t row) const { return platform::joinPath(directory_, plan_.newNames[row]); }

    // The listed entries, the files they lead to, and the copies of the rows
    // before `row`, which the run walks in order.
    void gather(std::size_t row)
    {
        if (gathered_)
            return;
        gathered_ = true;
        for (std::size_t r = 0; r < plan_.oldNames.size(); ++r)
            for (const bool follow : {false, true})
                if (const std::optional<Identity> id = identityOf(oldPath(r), follow))
                    listed_.insert(*id);
        for (std::size_t r = 0; r < row; ++r)
            record(r);
    }

    void record(std::size_t row)
    {
        if (const std::optional<Identity> copy = identityOf(freshPath(row), false))
            copies_[*copy] = identityOf(oldPath(row), true);
    }

    const std::string &directory_;
    const Plan &plan_;
    std::unordered_set<Identity, IdentityHash> listed_;
    std::unordered_map<Identity, std::optional<Identity>, IdentityHash> copies_; // copy -> the file copied
    bool gathered_ = false;
};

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

    const QString namelot = store::filetable::nameColumn;
    Plan plan;
    if (list.columnIndex(namelot) >= 0) {
        plan = planRun(list, directory, target, replacement, codePage);
        if (plan.collision >= 0) {
            list.moveTo(plan.collision);
            return {Outcome::CopyFailed, collisionCode};
        }
    }

    // The grid follows the list's cursor; it is told where the cursor stands
    // once the walks are over (or stopped), not at each of their rows.
    store::ControlsDisabled quiet(list);

    std::set<std::string> written; // directories that received copies
    CopyGuard guard(directory, plan);
    list.first();
    while (!list.eof()) {
        const QByteArray bytes = list.fieldByName(namelot).asBytes();
        const std::string old(bytes.constData(), std::size_t(bytes.size()));
        const int row = list.recNo();
        const std::string fresh =
            platform::joinPath(directory, std::size_t(row) < plan.newNames.size() ? plan.newNames[std::size_t(row)]
                                                                    : MakeNewName(old, target, replacement, codePage));
        // A NUL byte would cut the path short at the system call and make the
        // copy, and later the delete, act on another file: no name holds one.
        if (old.find('\0') != std::string::npos || fresh.find('\0') != std::string::npos)
            return {Outcome::CopyFailed, platform::windowsErrorCode(std::make_error_code(std::errc::invalid_argument))};
        const bool planned = std::size_t(row) < plan.newNames.size();
        platform::ReplaceCheck mayReplace;
        if (planned)
            mayReplace = [&guard, row](const struct stat &entry) {
                return !guard.keeps(std::size_t(row), Identity{entry.st_dev, entry.st_ino});
            };
        if (const std::error_code ec =
                platform::copyFile(platform::joinPath(directory, old), fresh,
                                   deleteOld ? platform::Flush::Start : platform::Flush::Lazy, mayReplace))
            return {Outcome::CopyFailed, platform::windowsErrorCode(ec)};
        if (planned)
            guard.copied(std::size_t(row));
        if (deleteOld)
            written.insert(platform::parentDirectory(fresh));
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
        // Every row was copied, so the plan holds every row's old name.
        if (deleteOld)
            platform::deleteFile(platform::joinPath(directory, plan.oldNames[std::size_t(list.recNo())]));
        list.edit();
        list.fieldByName(store::filetable::enableColumn).setAsBoolean(false);
        list.post();
        list.next();
    }
    return {Outcome::Finished};
}

} // namespace ops
