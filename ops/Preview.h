#pragma once

#include "ops/ListOrigin.h"
#include "ops/Modify.h"
#include "ops/WayChoice.h"
#include "platform/CodePage.h"
#include "platform/Directory.h"
#include "platform/ListedNames.h"
#include "store/FileTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
class ListedKinds;
}

namespace ops {

class ModifyPlan;

// What a modify run would do to each listed file, worked out without
// changing a file or a row: the run's own checks, its plan and its look at
// every new name, then a look at every old file for what making its new
// name would meet. The user may leave rows out (untick them): the run is
// then worked out again for the rows left in, as the run would meet them.
//
// Every row shows its own refusal, whatever comes before it: a new name that
// is taken, too long or another listed file's, a folder in the list, a
// folder that cannot be written in. The run stops at the first, in its own
// order (a clash, then the look, then the making); a run stopped by its
// checks or its look makes nothing at all, one that fails while making a
// new name has made those of the rows before it, and keeps their old files
// (MadeOnly where that was a link).
//
// The old files are looked at once, on worker threads beside the plan and
// look, since what making a new name meets concerns that row alone; the
// plan and look are made again whenever the rows left in change. The names
// are read from the list as they are needed (by those threads too): the rows
// must neither change nor go while the preview lives.
class Preview {
public:
    // tally() counts the results in this order.
    enum class Result {
        Rename,       // the file keeps its identity under the new name (a rename, or a link and
                      // then the old name's delete)
        Copy,         // a copy under the new name; the old file stays unless asked to go
        CopyKeepsOld, // a copy under the new name, and the old file stays although asked
                      // to go: the delete refuses it (read-only, immutable, append-only)
        MadeOnly,     // the new name is made (a link), but the run stops later and the old name stays
        Stop,         // the run stops here with outcome()
        Refused,      // the run would refuse this row too (refusal()), but it stops before
        NotDone,      // the run does nothing for this row
        LeftOut,      // unticked: the row leaves the list before the run
    };

    // The run modifyFiles(connection, rows, origin, target, replacement,
    // deleteOld, codePage) would make now, every row ticked.
    Preview(const store::filetable::Rows &rows, const ListOrigin &origin, const std::optional<std::string> &target,
            const std::optional<std::string> &replacement, bool deleteOld, const platform::CodePage &codePage);
    ~Preview();
    Preview(const Preview &) = delete;
    Preview &operator=(const Preview &) = delete;

    // The listed rows, ticked or not, in the list's order.
    std::size_t size() const { return rows_.size(); }
    std::string oldName(std::size_t i) const;
    // None where the run could not make it (a box the code page cannot
    // represent).
    std::optional<std::string> newName(std::size_t i) const;
    // Where the replacement stands in newName(i): its byte offset and length
    // at each place the name changes (see ops::replacedPlaces).
    std::vector<std::pair<std::size_t, std::size_t>> replaced(std::size_t i) const;
    Result result(std::size_t i) const;
    // For Stop and Refused: what the run would say of the row (its outcome,
    // code, names, and what holds a new name that is taken).
    std::optional<ModifyResult> refusal(std::size_t i) const;

    // Leaves the rows `leftOut` (ascending) out and every other row in, and
    // works out the run on the rows left in.
    void leaveOut(const std::vector<std::size_t> &leftOut);
    bool ticked(std::size_t i) const { return !leftOut_[i]; }
    std::size_t tickedCount() const { return in_.size(); }
    // The rows unticked, ascending.
    std::vector<std::size_t> leftOut() const;

    // How the run would end: Finished, or the outcome and code it stops
    // with at stopRow() (an index of the whole list).
    const ModifyResult &outcome() const { return outcome_; }
    std::optional<std::size_t> stopRow() const { return stopRow_; }
    // The folder the run would work in: the list's.
    const std::string &directory() const { return folder_; }

    // How many rows come to each result.
    struct Tally {
        std::size_t rename = 0, copy = 0, copyKeepsOld = 0, madeOnly = 0, stop = 0, refused = 0, notDone = 0,
                    leftOut = 0;
    };
    Tally tally() const;

private:
    // The ticked rows, as the run's plan reads them.
    class TickedRows final : public store::filetable::Rows {
    public:
        TickedRows(const store::filetable::Rows &all, const std::vector<std::uint32_t> &in) : all_(all), in_(in) {}
        std::size_t size() const override { return in_.size(); }
        qint64 key(std::size_t i) const override { return all_.key(in_[i]); }
        std::string name(std::size_t i) const override { return all_.name(in_[i]); }

    private:
        const store::filetable::Rows &all_;
        const std::vector<std::uint32_t> &in_;
    };

    // What making a row's new name meets, looked at once a row.
    enum Making : std::uint8_t { Unlooked, Link, Copy, Fails };
    static constexpr std::uint8_t kMakingBits = 0x3;
    static constexpr std::uint8_t kInFolder = 0x4; // the new name lies in a folder below the list's
    // A copy whose old file stays although the old files are to go: the
    // delete refuses it (read-only, immutable or append-only).
    static constexpr std::uint8_t kKeepsOld = 0x8;

    void lookAtOldFiles();
    // Rows [from, to); `kinds`, where a run that copies has read them.
    void lookAtOldFiles(std::size_t from, std::size_t to, const platform::ListedKinds *kinds,
                        std::vector<std::pair<std::size_t, std::error_code>> &fails);
    void planAndLook();
    void foretellMaking();
    void stopAt(std::size_t row, ModifyResult result, bool beforeMaking);
    void refuse(std::size_t row, std::error_code ec);
    // The plan's entry of a ticked row.
    std::size_t entryOf(std::size_t row) const;
    bool linked(std::size_t i) const;

    const store::filetable::Rows &rows_;
    ListOrigin origin_;
    bool listKnown_ = false;
    std::string folder_;
    std::optional<std::string> target_, replacement_;
    bool deleteOld_ = false;
    platform::CodePage codePage_;

    std::vector<std::uint8_t> leftOut_;
    std::vector<std::uint32_t> in_;
    TickedRows ticked_{rows_, in_};
    std::unique_ptr<ModifyPlan> plan_;

    platform::Directory directory_;
    std::error_code opening_;
    std::optional<WayChoice> way_;
    // The look's read of the directory, kept for the next plan's look.
    std::optional<platform::ListedNames> listing_;
    // A byte a row, whatever is ticked: what making its new name meets.
    std::vector<std::uint8_t> making_;
    std::unordered_map<std::size_t, std::error_code> makingFails_;

    ModifyResult outcome_{ModifyResult::Outcome::Finished};
    std::optional<std::size_t> stopRow_;
    bool stopsBeforeMaking_ = false;
    // Each ticked row's own refusal, by row.
    std::unordered_map<std::size_t, std::error_code> refusals_;
};

} // namespace ops
