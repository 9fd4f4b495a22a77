// ops/RunObserver.h
#pragma once
#include "platform/FileStamp.h"
#include "store/RunFile.h"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ops {

// What a modify run tells whoever keeps its journal, at the moments the
// journal needs. Each call may throw the data layer's error (store::DataError);
// the run then stops where it is (before anything changes, for planned()).
class RunObserver {
public:
    // The journal's own words (newName is what MakeNewName gave).
    using Method = store::Method;
    using PlannedFile = store::PlannedFile;
    // The files of a run as planned() hands them on: read one at a time,
    // in order, so that no one need hold every name at once.
    class PlannedFiles {
    public:
        virtual ~PlannedFiles() = default;
        virtual std::size_t size() const = 0;
        // The next file; to be called size() times.
        virtual PlannedFile next() = 0;
        // The identity of the directory the run works in, as it opened it.
        virtual std::optional<platform::FileIdentity> directoryIdentity() const { return std::nullopt; }
    };
    virtual ~RunObserver() = default;
    // Before the first file changes; durable when it returns. Files are
    // counted from 0 in the order given here. False, with nothing written,
    // when the journal holds an unfinished run of another copy of the
    // program that is alive or cannot be proven to have ended: the run must
    // then not start.
    virtual bool planned(const std::string &directory, bool deleteOld, PlannedFiles &files) = 0;
    // File i's new name now exists, made by `method`, and has `stamp` (taken right after making it).
    virtual void made(std::size_t i, Method method, const platform::FileStamp &stamp) = 0;
    // Whether the journal lies on the file system of `device` (a directory's that received new names): a sync of
    // that file system then puts the journal's writes on stable storage as well.
    virtual bool keptOnFileSystemOf(std::uint64_t device) const = 0;
    // Every new name is made. When old files are to go, the deletes begin only after it, and only once both the
    // new names and this record are on stable storage: with `syncFollows` the run syncs a file system the journal
    // lies on (keptOnFileSystemOf) after this call and before the first delete, which the record may wait for;
    // without it, the new names are synced already and the record is to be durable when the call returns.
    virtual void copiesMade(bool syncFollows) = 0;
    // The run stopped at a failed copy; the new names made so far stay (they are what an undo removes).
    virtual void stopped() = 0;
    // The old file of file i was deleted (or stayed: deleted == false).
    virtual void oldFileHandled(std::size_t i, bool deleted) = 0;
    // Every delete is done and the rows are disabled (in the run's write batch, which commits after this call,
    // with whatever the journal writes here); the run is over.
    virtual void finished() = 0;
};

} // namespace ops
