#pragma once

#include "ops/Modify.h"
#include "ops/WayChoice.h"
#include "platform/CodePage.h"
#include "platform/Directory.h"
#include "platform/HardLink.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store::filetable {
class Rows;
}

namespace ops {

class ModifyPlan;
struct ListOrigin;

// What a modify run would do to each listed file, worked out without
// changing a file or a row: the run's own checks, its plan and its look at
// every new name, then a look at every old file for what making its new
// name would meet. The names are read from the list when asked for, as the
// run reads them; what is kept is two bytes per row (the plan's and one here).
//
// What making a new name meets is told by the directory's listing, read
// once: only an entry it does not show as a regular file, and a new name in
// another directory, are looked at one by one when the preview is made.
// Whether a regular file is linked or copied concerns its row alone, and is
// looked at when the row is first asked for.
//
// A run stopped by its checks or its look makes nothing at all: every row
// but the one it stops at is NotDone. A run that would fail while making a
// new name has made those of the rows before it, and keeps their old files
// (MadeOnly where that was a link).
class Preview {
public:
    // tally() counts the results in this order.
    enum class Result {
        Rename,   // the file keeps its identity under the new name (a rename, or a link and
                  // then the old name's delete)
        Copy,     // a copy under the new name; the old file stays unless asked to go
        MadeOnly, // the new name is made (a link), but the run stops later and the old name stays
        Stop,     // the run stops here with outcome()
        NotDone,  // the run does nothing for this row
    };

    // The run modifyFiles(connection, rows, origin, target, replacement,
    // deleteOld, codePage) would make now. The rows must outlive the
    // preview.
    Preview(const store::filetable::Rows &rows, const ListOrigin &origin, const std::optional<std::string> &target,
            const std::optional<std::string> &replacement, bool deleteOld, const platform::CodePage &codePage);
    ~Preview();
    Preview(const Preview &) = delete;
    Preview &operator=(const Preview &) = delete;

    // The listed rows, in the list's order.
    std::size_t size() const { return size_; }
    std::string oldName(std::size_t i) const;
    // None where the run could not make it (a box the code page cannot
    // represent).
    std::optional<std::string> newName(std::size_t i) const;
    Result result(std::size_t i) const;

    // How the run would end: Finished, or the outcome and code it stops
    // with at stopRow().
    const ModifyResult &outcome() const { return outcome_; }
    std::optional<std::size_t> stopRow() const { return stopRow_; }
    // The folder the run would work in: the list's.
    const std::string &directory() const { return folder_; }

    // How many rows come to each result. Looks at every row's file once.
    struct Tally {
        std::size_t rename = 0, copy = 0, madeOnly = 0, stop = 0, notDone = 0;
    };
    Tally tally() const;

private:
    void foretell(const ListOrigin &origin, bool deleteOld);
    void stopAt(std::size_t row, ModifyResult result, bool beforeMaking);
    void forecastMaking(bool deleteOld);
    // What making `fresh` of `old` would come to (see platform::expectLink).
    platform::LinkResult expectMaking(std::string old, std::string fresh) const;
    bool linked(std::size_t i) const;

    const store::filetable::Rows &rows_;
    std::string folder_;
    std::size_t size_ = 0;
    std::optional<std::string> target_, replacement_;
    platform::CodePage codePage_;
    std::unique_ptr<ModifyPlan> plan_;
    ModifyResult outcome_{ModifyResult::Outcome::Finished};
    std::optional<std::size_t> stopRow_;
    bool stopsBeforeMaking_ = false;
    platform::Directory directory_;
    // The run's own choice of its way, made on the directory as the run
    // makes it.
    std::optional<WayChoice> way_;
    // Per row, for a run that gets to make its new names: a link, a copy,
    // or not looked at yet.
    enum Made : std::uint8_t { Unlooked, Link, Copy };
    mutable std::vector<std::uint8_t> made_;
};

} // namespace ops
