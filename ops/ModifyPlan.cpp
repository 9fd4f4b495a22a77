#include "ops/ModifyPlan.h"

#include "ops/NameRules.h"
#include "platform/CopyFile.h"
#include "platform/Directory.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/EntryInfo.h"
#include "platform/EntryNames.h"
#include "platform/FileError.h"
#include "platform/ListedNames.h"
#include "platform/Path.h"
#include "store/FileTable.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>

namespace ops {

using platform::FileIdentity;
using platform::FileStamp;
using platform::belowDirectory;

namespace {

// Which directory entry a name designates: its directory and its last
// component. A new name holding a separator can reach a listed file under
// another spelling ("./b", "x/../b" and "b" are one entry); comparing the
// texts would miss that.
//
// Nearly every name has no separator: it is an entry of the listed directory
// itself, keyed by the name as it stands, with nothing to look up. Any other
// name whose directory turns out to be the listed one gets the same kind of
// key (its last component); the rest get the number of their directory,
// which is never 0.
struct EntryKey {
    int directory; // 0: the listed directory
    std::string name;
    bool operator==(const EntryKey &) const = default;
};

std::uint64_t hashOf(const EntryKey &key)
{
    return std::hash<std::string_view>()(key.name) ^ (std::uint64_t(key.directory) * 0x9E3779B97F4A7C15ull);
}

class EntryKeys {
public:
    explicit EntryKeys(const std::string &directory) : directory_(directory)
    {
        own_ = directoryNumber(platform::parentDirectory(platform::joinPath(directory, "x")));
    }

    EntryKey of(std::string name)
    {
        if (name.find('/') == std::string::npos)
            return {0, std::move(name)};
        const std::string path = platform::joinPath(directory_, name);
        std::string base = platform::baseName(path);
        const int parent = directoryNumber(platform::parentDirectory(path));
        // A path ending in "/" names its directory, not an entry of it: its
        // key keeps the directory's number.
        if (parent == own_ && !base.empty())
            return {0, std::move(base)};
        return {parent, std::move(base)};
    }

private:
    // One number per directory: by its identity, so that every spelling of it
    // gets the same; by its text when it cannot be looked up (making the name
    // will fail there; its text is all there is).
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

    std::string directory_;
    std::unordered_map<std::string, int> byPath_;
    std::unordered_map<FileIdentity, int> byIdentity_;
    int own_ = 0;
};

// A row under the hash of one of its keys; sorted, rows of one hash follow
// each other in the list's order.
struct Keyed {
    std::uint64_t hash;
    std::uint32_t row;
    bool operator<(const Keyed &other) const { return hash != other.hash ? hash < other.hash : row < other.row; }
};

} // namespace

ModifyPlan::ModifyPlan(const store::filetable::Rows &list, const std::string &directory, const std::string &target,
                       const std::string &replacement, const platform::CodePage &codePage)
    : rows_(list), target_(target), replacement_(replacement), codePage_(codePage)
{
    findClashes(directory);
}

ModifyPlan::ModifyPlan(const store::filetable::Rows &list, const std::string &directory,
                       const std::vector<std::string> &newNames, const platform::CodePage &codePage)
    : rows_(list), givenNames_(&newNames), codePage_(codePage)
{
    findClashes(directory);
}

void ModifyPlan::findClashes(const std::string &directory)
{
    const std::size_t rows = rows_.size();
    flags_.assign(rows, 0);

    // A new name would overwrite a listed file where it is the name of
    // another listed file, or one that an earlier, different name already
    // took. Both are found by sorting rows under the hashes of their keys,
    // and comparing the keys themselves only where the hashes meet: a hash
    // set of the names would take several times the list's memory.
    EntryKeys keys(directory);
    std::vector<Keyed> listed(rows);
    for (std::size_t row = 0; row < rows; ++row)
        listed[row] = {hashOf(keys.of(oldName(row))), std::uint32_t(row)};
    std::sort(listed.begin(), listed.end());

    std::vector<Keyed> fresh(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        auto [old, name] = names(row);
        // A NUL byte would cut the name short at the system call and reach
        // another file; a temporary name is the copy's own, which it removes.
        // Names the journal cannot hold (an old name that is not one entry of
        // the directory, a new name that climbs out of it) would leave a run
        // that neither an undo nor the next start could trust.
        if (!platform::isBareName(old) || !platform::isNameBelow(belowDirectory(name))
            || platform::isCopyTemporaryName(platform::baseName(name)))
            flags_[row] |= kBadName;
        const EntryKey key = keys.of(std::move(name));
        fresh[row] = {hashOf(key), std::uint32_t(row)};
        if (keys.of(std::move(old)) == key)
            flags_[row] |= kSameEntry;
    }
    std::sort(fresh.begin(), fresh.end());

    // Both lists sorted by hash, they are walked side by side: a group of
    // rows whose new names share a hash meets the listed names of that hash,
    // if any, in one step, where a search of the listed ones for each row
    // would cost a dozen misses of the cache.
    auto listedAt = listed.begin();
    for (auto group = fresh.begin(); group != fresh.end();) {
        const auto end = std::find_if(group, fresh.end(), [&](const Keyed &k) { return k.hash != group->hash; });
        while (listedAt != listed.end() && listedAt->hash < group->hash)
            ++listedAt;
        auto listedEnd = listedAt;
        while (listedEnd != listed.end() && listedEnd->hash == group->hash)
            ++listedEnd;
        if (listedAt != listedEnd) {
            for (auto it = group; it != end; ++it) {
                if (flags_[it->row] & kSameEntry)
                    continue;
                const EntryKey key = keys.of(newName(it->row));
                if (std::any_of(listedAt, listedEnd, [&](const Keyed &k) { return keys.of(oldName(k.row)) == key; }))
                    setClash(it->row, Clash::ListedName);
            }
        }
        if (end - group > 1) {
            // The first row, in the list's order, to take each new name.
            struct Taker {
                EntryKey fresh, old;
            };
            std::vector<Taker> takers;
            for (auto it = group; it != end; ++it) {
                auto [oldName, newName] = names(it->row);
                EntryKey key = keys.of(std::move(newName)), old = keys.of(std::move(oldName));
                const auto first =
                    std::find_if(takers.begin(), takers.end(), [&](const Taker &t) { return t.fresh == key; });
                if (first == takers.end())
                    takers.push_back({std::move(key), std::move(old)});
                else if (clash(it->row) != Clash::None)
                    continue;
                else if (first->old != old)
                    setClash(it->row, Clash::SharedNewName);
                else
                    flags_[it->row] |= kRepeat;
            }
        }
        group = end;
    }
}

std::string ModifyPlan::oldName(std::size_t i) const
{
    return rows_.name(i);
}

std::string ModifyPlan::newName(std::size_t i) const
{
    return names(i).second;
}

std::pair<std::string, std::string> ModifyPlan::names(std::size_t i) const
{
    std::string old = oldName(i);
    std::string fresh = givenNames_ ? (*givenNames_)[i] : MakeNewName(old, target_, replacement_, codePage_);
    return {std::move(old), std::move(fresh)};
}

std::optional<std::size_t> ModifyPlan::clashingRow(std::size_t i) const
{
    const auto [old, fresh] = names(i);
    const Clash kind = clash(i);
    for (std::size_t j = 0; j < size(); ++j) {
        if (j == i)
            continue;
        if (kind == Clash::ListedName && oldName(j) == fresh)
            return j;
        if (kind == Clash::SharedNewName && j < i) {
            const auto [otherOld, otherFresh] = names(j);
            if (otherFresh == fresh && otherOld != old)
                return j;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> ModifyPlan::firstClash() const
{
    for (std::size_t i = 0; i < size(); ++i)
        if (clash(i) != Clash::None)
            return i;
    return std::nullopt;
}

std::optional<ModifyPlan::Stop> ModifyPlan::checkBeforeMaking(const std::string &directory, bool deleteOld,
                                                              platform::Directory &opened,
                                                              std::optional<platform::ListedNames> *listing)
{
    // Every name of the run is resolved against one descriptor: the
    // directory's path is walked once, not at every call for every file.
    std::error_code ec;
    opened = platform::Directory::open(directory, ec);
    return checkBeforeMaking(ec, opened, deleteOld, listing);
}

std::optional<ModifyPlan::Stop> ModifyPlan::checkBeforeMaking(std::error_code opening,
                                                              const platform::Directory &opened, bool deleteOld,
                                                              std::optional<platform::ListedNames> *listing)
{
    if (const std::optional<std::size_t> clash = firstClash())
        return Stop{*clash, platform::FileError::OverwritesListedFile};
    if (opening)
        return Stop{0, opening};
    return look(opened, deleteOld, listing);
}

std::optional<ModifyPlan::Stop> ModifyPlan::look(const platform::Directory &directory, bool deleteOld,
                                                 std::optional<platform::ListedNames> *listing,
                                                 std::vector<Stop> *every)
{
    // Nearly every new name is free: one look each, and only the taken ones
    // are looked at more closely, in the list's order, once all are known.
    // Where one read of the directory's listing shows a name is no entry of
    // it, that look is skipped.
    std::optional<platform::ListedNames> own;
    std::optional<platform::ListedNames> &kept = listing ? *listing : own;
    const platform::ListedNames &listed = kept ? *kept : kept.emplace(directory, size());
    std::vector<std::size_t> taken;
    std::optional<Stop> byName;
    for (std::size_t i = 0; i < size(); ++i) {
        if (repeats(i))
            continue;
        if (flags_[i] & kBadName) {
            // The directory itself and its parent, listed as any entry is,
            // fail as a listed directory does.
            const std::string old = oldName(i);
            const Stop stop{i, old == "." || old == ".." ? std::error_code(platform::FileError::NotRegularFile)
                                                         : std::make_error_code(std::errc::invalid_argument)};
            if (!every) {
                byName = stop;
                break;
            }
            byName = byName.value_or(stop);
            every->push_back(stop);
            continue;
        }
        const std::string fresh = belowDirectory(newName(i));
        if (listed.surelyAbsent(fresh))
            continue;
        std::error_code ec;
        if (platform::entryInfo(directory, fresh, ec))
            taken.push_back(i);
        // A name longer than the file system allows could never be made:
        // refused here, before anything changes, not after the rows before
        // it were made.
        if (ec == std::errc::filename_too_long) {
            if (!every) {
                byName = Stop{i, ec};
                break;
            }
            byName = byName.value_or(Stop{i, ec});
            every->push_back(Stop{i, ec});
        }
    }

    std::vector<bool> asListed;
    for (std::size_t k = 0; k < taken.size(); ++k) {
        const auto spelledAsListed = [&] {
            if (asListed.empty())
                asListed = entriesAsListed(directory, taken);
            return bool(asListed[k]);
        };
        if (std::optional<Stop> stop = decide(directory, taken[k], deleteOld, spelledAsListed)) {
            if (!every)
                return stop;
            every->push_back(*stop);
        }
    }
    if (!every || every->empty())
        return byName;
    // The entries stopped by their names were found in the first pass, the
    // others after it: the run stops at the first of them all.
    std::sort(every->begin(), every->end(), [](const Stop &a, const Stop &b) { return a.entry < b.entry; });
    return every->front();
}

std::optional<ModifyPlan::Stop> ModifyPlan::decide(const platform::Directory &directory, std::size_t i, bool deleteOld,
                                                   const std::function<bool()> &spelledAsListed)
{
    using Kind = platform::EntryInfo::Kind;
    const auto [old, fresh] = names(i);
    const auto stop = [i](std::error_code ec) { return std::optional<Stop>(Stop{i, ec}); };
    std::error_code ec;
    const std::optional<platform::EntryInfo> there = platform::entryInfo(directory, belowDirectory(fresh), ec);
    if (!there)
        return std::nullopt; // gone since: made like any free name, replacing nothing
    if (flags_[i] & kSameEntry)
        return stop(platform::FileError::SameFile);
    const std::optional<platform::EntryInfo> was = platform::entryInfo(directory, belowDirectory(old), ec);
    if (!was)
        return stop(ec);
    const bool sameFile = there->reached && was->reached && *there->reached == *was->reached;

    if (!spelledAsListed()) {
        // The name is taken, yet no entry of its directory is spelt so: it is
        // another spelling of an entry's name (a file system that ignores
        // letter case, such as FAT and exFAT, a share, a case-insensitive
        // directory), and making it would replace that entry. Whose name it
        // spells shows by the identity where the file system keeps one per
        // file; exFAT through FUSE gives each spelling a number of its own,
        // so there only the spellings themselves tell: the old file's name
        // with its letter case folded.
        const bool sameSpellingFolded =
            platform::parentDirectory(fresh) == platform::parentDirectory(old)
            && codePage_.foldCase(platform::baseName(fresh)) == codePage_.foldCase(platform::baseName(old));
        const bool ofOldFile = sameFile || there->stamp.identity == was->stamp.identity || sameSpellingFolded;
        return stop(ofOldFile ? std::error_code(platform::FileError::SameFile)
                              : std::make_error_code(std::errc::file_exists));
    }
    if (sameFile) {
        // A further name of the old file itself: a link an earlier run made
        // and was stopped after. When the old name is to go, the rename is
        // half done already.
        if (deleteOld && there->kind == Kind::RegularFile && was->kind == Kind::RegularFile
            && there->stamp.identity == was->stamp.identity && there->links > 1) {
            setStanding(i, Standing::AlreadyLinked);
            return std::nullopt;
        }
        return stop(platform::FileError::SameFile);
    }
    if (there->kind != Kind::RegularFile)
        return stop(std::make_error_code(std::errc::file_exists));
    bool identical = false;
    if (const std::error_code compared =
            platform::isIdenticalCopy(directory, belowDirectory(old), belowDirectory(fresh), identical))
        return stop(compared);
    if (!identical)
        return stop(std::make_error_code(std::errc::file_exists));
    if (there->readOnly)
        return stop(platform::FileError::ReadOnlyTarget);
    // Replaced only while it has the stamp seen before its content was read.
    setStanding(i, Standing::IdenticalCopy);
    standingStamps_[i] = there->stamp;
    return std::nullopt;
}

// Which of the taken new names some entry of their directory is spelt as,
// byte for byte: the directory (or, for names with a separator, each
// directory) is read once.
std::vector<bool> ModifyPlan::entriesAsListed(const platform::Directory &directory,
                                              const std::vector<std::size_t> &taken) const
{
    const std::string own = directory.path().empty() ? std::string(".") : directory.path();
    std::map<std::string, std::unordered_map<std::string, std::vector<std::size_t>>> wanted;
    for (std::size_t k = 0; k < taken.size(); ++k) {
        const std::string fresh = belowDirectory(newName(taken[k]));
        const std::string parent =
            fresh.find('/') == std::string::npos ? own : platform::joinPath(own, platform::parentDirectory(fresh));
        wanted[parent][platform::baseName(fresh)].push_back(k);
    }
    std::vector<bool> out(taken.size(), false);
    for (const auto &[path, spellings] : wanted) {
        platform::DirectoryEnumeration entries(path);
        std::string_view name;
        while (entries.next(name))
            if (const auto found = spellings.find(std::string(name)); found != spellings.end())
                for (const std::size_t k : found->second)
                    out[k] = true;
    }
    return out;
}

} // namespace ops
