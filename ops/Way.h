#pragma once

#include "ops/MakeJob.h"
#include "platform/CopyFile.h"
#include "platform/FileIdentity.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace ops {

class RunObserver;

// One way a run gives its files their new names: the rename way
// (RenameWay), the link way (LinkWay: a link, then the old name's delete)
// or the copy way (CopyWay: a copy, then the delete when the old files go).
// WayChoice picks one a run; the run goes through its phases (make, flush,
// finish) with it and knows nothing of how it does its part. A file a way
// cannot take it hands to the way behind it itself, that file alone: the
// rename way to the link way, the link way to the copy way.
class Way {
public:
    virtual ~Way() = default;

    enum class Answer {
        Made,     // the file has its new name; `made` says how
        Failed,   // nothing done: the run stops at this file with `error`
        HandedOn, // nothing done, and this way makes nothing more: the files
                  // from this one on are made the way behind it, no longer
                  // in order (inOrder() is false from now on)
    };
    // Gives the job's old file its new name; `progress` hears of a copy's
    // blocks. Where inOrder() is false it may be called on any thread,
    // several files at once; otherwise only on the run's thread, one file
    // after another in the list's order.
    virtual Answer make(const Job &job, const platform::CopyProgress *progress, Made &made, std::error_code &error) = 0;
    virtual bool inOrder() const { return false; }
    // Called once, on the run's thread, while the journal's plan is written
    // and flushed on another: what the way can do meanwhile. Only the plan
    // and identity() are read on that other thread meanwhile.
    virtual void whilePlanIsWritten() {}
    // On the run's thread, in the list's order, for each file made and told:
    // what the way keeps of it for its finish.
    virtual void keep(const Job &job, const Made &made) = 0;

    // Puts every new name on stable storage (`written`: the directories
    // that received them, named below the run's directory, "." for itself)
    // before the finish, and tells the journal that every file is made.
    virtual std::error_code flush(const std::set<std::string> &written, RunObserver *observer) = 0;
    // Whether flush() only waits for the disk, telling the journal nothing
    // (nothing is left to finish): it may then run on another thread while
    // the run writes its rows.
    virtual bool flushOnlyWaits() const { return false; }
    // Whether the finish has something to do for entry i: its old name to
    // remove (nothing for a renamed file, whose old name went with the
    // rename).
    virtual bool finishes(std::size_t entry) const = 0;
    // The second half of the making, once every new name is on the disk: the
    // job's old name goes, only while it and the new name are still what was
    // made. The error where it stays.
    virtual std::error_code finish(const Job &job) = 0;

    // Takes back, under the last-name rule, what make() created for a file
    // the run is not to keep (made ahead of a stop, nothing told of it).
    virtual void takeBack(const Job &job, const Made &made) = 0;
    // What a stop left otherwise than a stopped run leaves its files (the
    // new name beside the old one).
    struct Left {
        // Files back under their old names only.
        std::size_t oldNameOnly = 0;
        // The entries of the files left under their new names only, their
        // old names not given back.
        std::vector<std::size_t> newNameOnly;
    };
    // At a stop (a failed file, the user, a failed flush, a failure of the
    // journal or the rows): leaves the files made so far as a stopped run of
    // any way leaves them, every old file under its old name, as far as the
    // file system lets it.
    virtual Left stop() { return {}; }

    // What the journal's plan keeps of entry i to know its file again after
    // a crash: the identity of a file the way may rename.
    virtual std::optional<platform::FileIdentity> identity(std::size_t) const { return std::nullopt; }
};

} // namespace ops
