#include "ops/ModifyPlan.h"

#include "ops/NameRules.h"
#include "platform/Path.h"
#include "store/Dataset.h"
#include "store/FileTable.h"

#include <string_view>

namespace ops {

using platform::FileIdentity;

namespace {

// Which directory entry a path designates: its directory and its last
// component. A new name holding a separator can reach a listed file under
// another spelling ("./b", "x/../b" and "b" are one entry); comparing the
// texts would miss that.
//
// Nearly every name has no separator: it is an entry of the listed directory
// itself, keyed by the name as it stands, with nothing to look up or to
// build. Any other name whose directory turns out to be the listed one gets
// the same kind of key (its last component); the rest get the number of
// their directory, which is never 0.
struct EntryKey {
    int directory; // 0: the listed directory
    std::string_view name;
    bool operator==(const EntryKey &) const = default;
};

struct EntryKeyHash {
    std::size_t operator()(const EntryKey &key) const noexcept
    {
        return std::hash<std::string_view>()(key.name) ^ (std::size_t(key.directory) * 0x9E3779B97F4A7C15u);
    }
};

class EntryKeys {
public:
    // `nameStart`: where the name begins in every path of the plan, after
    // the listed directory's part.
    EntryKeys(const std::string &directory, std::size_t nameStart) : nameStart_(nameStart)
    {
        own_ = directoryNumber(platform::parentDirectory(platform::joinPath(directory, "x")));
    }

    // The key of the entry at `path`; it views into `path`, which must
    // outlive it.
    EntryKey of(const std::string &path)
    {
        const std::string_view name = std::string_view(path).substr(nameStart_);
        if (name.find('/') == std::string_view::npos)
            return {0, name};
        const std::string_view base = std::string_view(path).substr(path.size() - platform::baseName(path).size());
        const int parent = directoryNumber(platform::parentDirectory(path));
        // A path ending in "/" names its directory, not an entry of it: its
        // key keeps the directory's number.
        if (parent == own_ && !base.empty())
            return {0, base};
        return {parent, base};
    }

private:
    // One number per directory: by its identity, so that every spelling of it
    // gets the same; by its text when it cannot be looked up (the copy will
    // fail there; its text is all there is).
    int directoryNumber(const std::string &path)
    {
        const auto [it, fresh] = byPath_.try_emplace(path, 0);
        if (fresh) {
            const int next = int(byPath_.size());
            if (const std::optional<FileIdentity> id = platform::identityOf(path, platform::Links::Follow))
                it->second = byIdentity_.try_emplace(*id, next).first->second;
            else
                it->second = next;
        }
        return it->second;
    }

    std::size_t nameStart_;
    std::unordered_map<std::string, int> byPath_;
    std::unordered_map<FileIdentity, int> byIdentity_;
    int own_ = 0;
};

} // namespace

ModifyPlan::ModifyPlan(const store::Dataset &list, const std::string &directory, const std::string &target,
                       const std::string &replacement, const platform::CodePage &codePage)
{
    const int column = list.columnIndex(store::filetable::nameColumn);
    if (!list.active() || column < 0)
        return;
    const std::size_t rows = std::size_t(list.recordCount());
    entries_.resize(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        const QByteArray bytes = list.valueAt(int(row), column).toByteArray();
        const std::string name(bytes.constData(), std::size_t(bytes.size()));
        Entry &entry = entries_[row];
        entry.row = int(row);
        entry.oldPath = platform::joinPath(directory, name);
        entry.newPath = platform::joinPath(directory, MakeNewName(name, target, replacement, codePage));
    }

    // The copies would overwrite a listed file where a new name is the name
    // of another listed file, or one that an earlier, different name already
    // took. The keys view into the entries' paths, which stay put from here.
    EntryKeys keys(directory, platform::joinPath(directory, std::string()).size());
    std::vector<EntryKey> oldKeys;
    oldKeys.reserve(rows);
    std::unordered_set<EntryKey, EntryKeyHash> listed;
    listed.reserve(rows);
    for (const Entry &entry : entries_) {
        oldKeys.push_back(keys.of(entry.oldPath));
        listed.insert(oldKeys.back());
    }
    std::unordered_map<EntryKey, std::size_t, EntryKeyHash> takenBy; // new entry -> the row that took it first
    takenBy.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        const EntryKey fresh = keys.of(entries_[row].newPath);
        const EntryKey &old = oldKeys[row];
        const auto [first, inserted] = takenBy.emplace(fresh, row);
        if (fresh != old && listed.count(fresh))
            entries_[row].clash = Clash::ListedName;
        else if (!inserted && oldKeys[first->second] != old)
            entries_[row].clash = Clash::SharedNewName;
    }
}

const ModifyPlan::Entry *ModifyPlan::firstClash() const
{
    for (const Entry &entry : entries_)
        if (entry.clash != Clash::None)
            return &entry;
    return nullptr;
}

bool ModifyPlan::mayReplace(std::size_t index, const FileIdentity &taken)
{
    // The plan compares names, but a file system that ignores letter case
    // gives one file names that differ ("IMG_1.jpg" is "img_1.jpg" there), and
    // so does a hard link anywhere; only the files' identities tell.
    gather(index);
    if (listed_.count(taken))
        return false;
    // A copy of this same file (its name is listed twice) may be made again.
    const auto copy = copies_.find(taken);
    return copy == copies_.end() || copy->second == platform::identityOf(entries_[index].oldPath, platform::Links::Follow);
}

void ModifyPlan::copied(std::size_t index)
{
    if (gathered_)
        record(index);
}

// The listed entries, the files they lead to, and the copies of the entries
// before `index`, which the run has made by now.
void ModifyPlan::gather(std::size_t index)
{
    if (gathered_)
        return;
    gathered_ = true;
    for (const Entry &entry : entries_)
        for (const platform::Links links : {platform::Links::NoFollow, platform::Links::Follow})
            if (const std::optional<FileIdentity> id = platform::identityOf(entry.oldPath, links))
                listed_.insert(*id);
    for (std::size_t i = 0; i < index; ++i)
        record(i);
}

void ModifyPlan::record(std::size_t index)
{
    const Entry &entry = entries_[index];
    if (const std::optional<FileIdentity> copy = platform::identityOf(entry.newPath, platform::Links::NoFollow))
        copies_[*copy] = platform::identityOf(entry.oldPath, platform::Links::Follow);
}

} // namespace ops
