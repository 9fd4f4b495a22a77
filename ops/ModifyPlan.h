#pragma once

#include "platform/FileIdentity.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform { class CodePage; }
namespace store { class Dataset; }

namespace ops {

// What a modify run is to do, worked out once before its first copy: one
// entry per listed row, with the file it copies, the name it copies to, and
// whether that copy would overwrite a listed file. The names are compared
// here; what only the files on disk can tell (a hard link, a file system that
// ignores letter case) is asked while the run walks the plan, through
// mayReplace and copied.
class ModifyPlan {
public:
    enum class Clash {
        None,
        ListedName,    // the new name is the name of another listed file
        SharedNewName, // an earlier row of another old name has the same new name
    };
    struct Entry {
        int row;             // in the list's result
        std::string oldPath; // the listed file, in the listed directory
        std::string newPath; // where its copy goes
        Clash clash = Clash::None;
    };

    // The plan for every row of `list`, its names resolved against
    // `directory` (the directory the search listed). A list without the name
    // column names no file: its plan has no entries.
    ModifyPlan(const store::Dataset &list, const std::string &directory, const std::string &target,
               const std::string &replacement, const platform::CodePage &codePage);

    const std::vector<Entry> &entries() const { return entries_; }
    // The first entry, in the list's order, whose copy would overwrite a
    // listed file; null when no copy would.
    const Entry *firstClash() const;

    // Whether the copy of entry `index` may replace `taken`, the entry found
    // at its new name: not when that is a listed file (other than the
    // entry's own, which the copy refuses by itself) or the copy the run
    // made of another file. The entries are walked in order.
    bool mayReplace(std::size_t index, const platform::FileIdentity &taken);
    // Entry `index` has its copy now.
    void copied(std::size_t index);

private:
    void gather(std::size_t index);
    void record(std::size_t index);

    std::vector<Entry> entries_;
    // Nearly every new name is free, so the identities on disk are gathered
    // only once a new name is found taken.
    bool gathered_ = false;
    std::unordered_set<platform::FileIdentity> listed_; // the listed entries and the files they lead to
    std::unordered_map<platform::FileIdentity, std::optional<platform::FileIdentity>> copies_; // copy -> the file copied
};

} // namespace ops
