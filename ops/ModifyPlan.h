#pragma once

#include "platform/CodePage.h"
#include "platform/FileStamp.h"
#include "platform/ListedNames.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class Directory;
}
namespace store::filetable {
class Rows;
}

namespace ops {

// What a modify run is to do, worked out before its first file changes: one
// entry per listed row (entry i is row i), with the file it names, the new
// name it gets and whether that would overwrite a listed file; then, after
// look(), what stands at each new name.
//
// A plan keeps a byte per row: the old names stay in the list and are read
// from it when needed, and a new name is made again by MakeNewName whenever
// it is needed. While it is made it holds 32 bytes more per row (the rows
// sorted under the hashes of their names). What a run that deletes its old
// files keeps of each file it links or copies is its ways' own
// (MadeStampRecord).
class ModifyPlan {
public:
    enum class Clash {
        None,
        ListedName,    // the new name is the name of another listed file
        SharedNewName, // an earlier row of another old name has the same new name
    };
    // What the look found at an entry's new name.
    enum class Standing {
        Free,          // nothing: the name is made without replacing anything
        IdenticalCopy, // a copy of the old file an earlier, stopped run made; replaced
        AlreadyLinked, // a further name of the old file itself (a stopped run's link)
    };
    struct Stop {
        std::size_t entry;
        std::error_code error;
    };

    // The plan for every row of `list`, its names relative to `directory`
    // (the directory the search listed). The rows must outlive the plan.
    ModifyPlan(const store::filetable::Rows &list, const std::string &directory, const std::string &target,
               const std::string &replacement, const platform::CodePage &codePage);
    // The plan of a run made again: row i's new name is newNames[i] (as a
    // journal holds it), not one MakeNewName makes. Both must outlive the
    // plan.
    ModifyPlan(const store::filetable::Rows &list, const std::string &directory,
               const std::vector<std::string> &newNames, const platform::CodePage &codePage);

    std::size_t size() const { return flags_.size(); }
    // The name as listed, and the new name, both relative to the directory.
    std::string oldName(std::size_t i) const;
    std::string newName(std::size_t i) const;
    // Both, the list read once.
    std::pair<std::string, std::string> names(std::size_t i) const;
    Clash clash(std::size_t i) const { return Clash(flags_[i] & kClashBits); }
    // For a row that clashes: the listed row whose old name is its new name
    // (ListedName), or the earlier row of another old name that takes the
    // same new name (SharedNewName), told byte for byte; nullopt where the
    // names meet only under another spelling. Reads the whole list.
    std::optional<std::size_t> clashingRow(std::size_t i) const;
    // The first entry, in the list's order, whose new name would overwrite a
    // listed file; none when no new name would.
    std::optional<std::size_t> firstClash() const;
    // Whether row i lists the file of an earlier row again (with the same new
    // name): that row's file is made and deleted once, for both.
    bool repeats(std::size_t i) const { return flags_[i] & kRepeat; }

    // Looks at every new name before anything is made, and gives the first
    // entry, in the list's order, at which the run must stop:
    //   EINVAL (123)              the old or new name holds a NUL byte, the old
    //                             name is no bare name, the new name climbs
    //                             out of the directory (a ".." or an empty
    //                             component) or has the form of a copy's
    //                             temporary name;
    //   FileError::NotRegularFile (5) the old name is "." or "..";
    //   FileError::SameFile (32)  the new name is the old file itself (under
    //                             this very name, a link to it, or another
    //                             spelling of its name);
    //   EEXIST (80)               the new name is taken by anything else: an
    //                             unrelated file, a link, a directory, another
    //                             spelling of another file's name;
    //   FileError::ReadOnlyTarget (5) a read-only identical copy stands there;
    //   ENAMETOOLONG (206)        the new name is longer than the file system
    //                             allows;
    //   the error of the look at an old file whose new name is taken.
    // A name taken by an identical copy of the old file, or (when `deleteOld`)
    // by a further name of the old file itself, is what an earlier stopped run
    // made: standing() says so. A name the look cannot reach (a directory on
    // the way missing) is left to the making of it, which fails there with
    // the same error. The look reads the directory's listing once
    // (platform::ListedNames); with `listing` it keeps it there for the run,
    // or uses the one already there (read while the plan was made). With
    // `every`, the look goes on past the first stop and gives every entry's
    // own there, in the list's order (a preview shows each); it still
    // returns the first, the run's.
    std::optional<Stop> look(const platform::Directory &directory, bool deleteOld,
                             std::optional<platform::ListedNames> *listing = nullptr,
                             std::vector<Stop> *every = nullptr);
    // What a run checks before its first file changes, in the run's order:
    // a new name that would overwrite a listed file (FileError::
    // OverwritesListedFile, 80), then `directory` itself, opened into `opened`
    // (a failure stops at the first entry), then the look.
    std::optional<Stop> checkBeforeMaking(const std::string &directory, bool deleteOld, platform::Directory &opened,
                                          std::optional<platform::ListedNames> *listing = nullptr);
    // The same checks for a directory opened beforehand: `opening` is the
    // error of its opening, none where `opened` is open.
    std::optional<Stop> checkBeforeMaking(std::error_code opening, const platform::Directory &opened, bool deleteOld,
                                          std::optional<platform::ListedNames> *listing = nullptr);
    Standing standing(std::size_t i) const { return Standing((flags_[i] & kStandingBits) >> kStandingShift); }
    // For an IdenticalCopy: its stamp as the look saw it, the only entry the
    // copy may replace.
    const platform::FileStamp &standingStamp(std::size_t i) const { return standingStamps_.at(i); }

private:
    static constexpr std::uint8_t kClashBits = 0x3;
    static constexpr std::uint8_t kRepeat = 0x4;
    static constexpr int kStandingShift = 3;
    static constexpr std::uint8_t kStandingBits = 0x3 << kStandingShift;
    static constexpr std::uint8_t kBadName = 0x40;   // no system call may be given it
    static constexpr std::uint8_t kSameEntry = 0x80; // the new name is the old one, spelt otherwise

    void findClashes(const std::string &directory);
    void setClash(std::size_t i, Clash clash) { flags_[i] = std::uint8_t((flags_[i] & ~kClashBits) | int(clash)); }
    void setStanding(std::size_t i, Standing standing)
    {
        flags_[i] = std::uint8_t((flags_[i] & ~kStandingBits) | (int(standing) << kStandingShift));
    }
    std::optional<Stop> decide(const platform::Directory &directory, std::size_t i, bool deleteOld,
                               const std::function<bool()> &spelledAsListed);
    std::vector<bool> entriesAsListed(const platform::Directory &directory,
                                      const std::vector<std::size_t> &taken) const;

    const store::filetable::Rows &rows_;
    const std::vector<std::string> *givenNames_ = nullptr;
    std::string target_, replacement_;
    platform::CodePage codePage_;
    std::vector<std::uint8_t> flags_;
    std::unordered_map<std::size_t, platform::FileStamp> standingStamps_;
};

} // namespace ops
