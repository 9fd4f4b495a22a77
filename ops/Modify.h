#pragma once

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace platform {
class CodePage;
}
namespace store {
class Connection;
namespace filetable {
class Rows;
}
} // namespace store

namespace ops {

class Progress;
class RunObserver;

struct ModifyResult {
    enum class Outcome {
        EmptyTarget,      // nothing done; the handler asks for a target
        EmptyReplacement, // nothing done; the handler asks for a replacement
        UnknownDirectory, // nothing done: no search of this program made the list
        NothingListed,    // the list is closed, empty or without its name column:
                          // nothing to do, nothing shown
        CopyFailed,       // stopped at the row of key `failedRow` (if a row failed);
                          // nothing deleted or disabled
        Cancelled,        // the user stopped it before the deletes: the new names made so far
                          // stay until the caller takes them back (the observer was not told
                          // of the stop, so its journal shows a run interrupted while it made
                          // them); nothing deleted or disabled
        JournalBusy,      // nothing done: another copy of the program owns an unfinished
                          // run in the journal (or cannot be proven to have ended)
        Unfinished,       // nothing done: a run of this program that a failure left
                          // unfinished stands in the journal, to be ended first
        DataFailed,       // the journal or the rows could not be written once the plan was
                          // durable (`error` says why): ended as a stop ends; nothing deleted
                          // or disabled, nothing called a success
        Finished,         // every new name made, old files deleted if asked, rows disabled
    };
    Outcome outcome;
    std::uint32_t code = 0; // for CopyFailed: the code the user is shown
    // For CopyFailed: the key of the row whose file failed, which the window
    // shows; none when the failure was no row's (the sync before the deletes).
    std::optional<qint64> failedRow = std::nullopt;
    // For Finished: how many old files that were to be deleted stayed
    // (refused, changed since they were copied or linked, vanished), and the
    // code of the first of them.
    int oldFilesKept = 0;
    std::uint32_t keptCode = 0;

    // For CopyFailed at a row: its names, and what else is in the way of a
    // new name that is taken.
    struct FailedNames {
        enum class Other {
            None,
            Exists,      // an entry of that name stands in the folder
            ListedFile,  // it is the name of another listed file, `other`
            AlsoBecomes, // another listed file, `other`, is to become it too
        };
        std::string oldName, newName;
        Other otherIs = Other::None;
        std::string other;
    };
    std::optional<FailedNames> failedNames = std::nullopt;
    // For Finished: the first old files that stayed, each with its code.
    struct KeptOld {
        std::string name;
        std::uint32_t code = 0;
    };
    static constexpr std::size_t kNamedKept = 5;
    std::vector<KeptOld> keptOld = {};

    // For DataFailed: the data layer's text of the error.
    std::string error = {};
    // For CopyFailed and DataFailed, what the stop leaves: how many files
    // got their new names beside their old ones (撤销上次修改 takes the new
    // names away), and the files that stand under their new names only,
    // their old names not given back (counted, the first kNamedKept named;
    // the journal keeps them for 撤销上次修改 and the next start).
    std::size_t madeKept = 0;
    struct LeftFile {
        std::string oldName, newName;
    };
    std::size_t leftRenamed = 0;
    std::vector<LeftFile> leftRenamedFiles = {};
    // For CopyFailed and DataFailed: the journal could not be told of the
    // stop (or, for DataFailed, of the deletes' end): it shows the run
    // unfinished, which "结束上次未完成的修改" or the next start ends, taking
    // the new names back or, once every new name was made, finishing it.
    bool unfinished = false;
};

// Gives every file of `rows` (the list's rows: keys and bare names) its new
// name, resolving the names against `directory` (the directory the search
// listed): a copy, or, when the old files are to go (`deleteOld`), a further
// name of the very file where the file system allows (else the copy), so
// that the run is a rename. Before the first file changes, every new name is
// looked at: the run never replaces anything but an identical copy of the old
// file that an earlier, stopped run made (see ModifyPlan::look), and makes
// every other name only while it is free. Only when every new name exists,
// and has been flushed to disk if the old files are to go, does it delete
// them, each only while it is still the file that was copied or linked, and
// disable every row in the table of `connection`. The caller refreshes the
// list after Finished. Errors of the data layer (the observer's too)
// propagate; what was done before one stays done.
//
// `progress` hears of every file and, within a copy, of every block; when it
// asks to stop before the deletes have begun, the run ends there with
// Cancelled. From the flush before the deletes on, it can no longer stop.
ModifyResult modifyFiles(store::Connection &connection, const store::filetable::Rows &rows,
                         const std::string &directory, const std::string &target, const std::string &replacement,
                         bool deleteOld, const platform::CodePage &codePage, RunObserver *observer = nullptr,
                         Progress *progress = nullptr);

class ModifyPlan;

// The names of the plan's entry `entry`, at which a run fails with `ec`,
// for its message: for a new name that is taken, what else bears it or is
// to bear it.
ModifyResult::FailedNames failedNamesAt(const ModifyPlan &plan, std::size_t entry, std::error_code ec);

struct ListOrigin;

// The checks of the run as the window starts it (below), in their order,
// before anything is planned: the empty boxes, an empty list, a list of no
// known directory, a box the code page cannot represent (123 at the first
// row). None when the run may go on.
std::optional<ModifyResult> checkRunInputs(const store::filetable::Rows &rows, const ListOrigin &origin,
                                           const std::optional<std::string> &target,
                                           const std::optional<std::string> &replacement);
// The same where whether the rows are the list a search of this start made
// is known otherwise (`listKnown`, asked only when it matters): the list's
// fingerprint reads every name.
std::optional<ModifyResult> checkRunInputs(const store::filetable::Rows &rows, const std::function<bool()> &listKnown,
                                           const std::optional<std::string> &target,
                                           const std::optional<std::string> &replacement);

// The run as the window starts it: the names resolved against the directory
// of the search that made the list, and only while `rows` are the rows that
// search enabled (UnknownDirectory otherwise). A box's text that the code
// page cannot represent comes as nullopt and stops the run before its first
// copy with code 123: written as "?" it would make other names.
ModifyResult modifyFiles(store::Connection &connection, const store::filetable::Rows &rows, const ListOrigin &origin,
                         const std::optional<std::string> &target, const std::optional<std::string> &replacement,
                         bool deleteOld, const platform::CodePage &codePage, RunObserver *observer = nullptr,
                         Progress *progress = nullptr);

// That run journaled in the database of `connection`; a run the user stopped
// is taken back before this returns (the way a start takes back a run that
// was killed while it made its new names: the old files were never touched,
// and nothing is left to undo), and comes back as Cancelled.
ModifyResult modifyListedFiles(store::Connection &connection, const store::filetable::Rows &rows,
                               const ListOrigin &origin, const std::optional<std::string> &target,
                               const std::optional<std::string> &replacement, bool deleteOld,
                               const platform::CodePage &codePage, Progress *progress = nullptr);

// The last run, taken back by an undo, made again: the files the undo listed
// (`rows`, while they are the rows `origin` describes: the list the undo
// wrote) get the new names the journal holds for them, old files deleted as
// that run deleted them, through the same plan, look and journal as any run;
// a run the user stopped is taken back. NothingListed when the journal holds
// no run taken back, or not one of these files.
ModifyResult redoLastRun(store::Connection &connection, const store::filetable::Rows &rows, const ListOrigin &origin,
                         const platform::CodePage &codePage, Progress *progress = nullptr);

} // namespace ops
