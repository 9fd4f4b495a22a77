#pragma once

#include "JournalAtOnce.h"
#include "OpsFixture.h"

#include "ops/Modify.h"
#include "ops/RunJournalKeeper.h"
#include "ops/RunObserver.h"
#include "store/DataError.h"
#include "store/RunJournal.h"

#include <map>
#include <memory>
#include <string>

namespace opstest {

// What KillAt throws: nothing a run catches (it ends on every std::exception
// as on a stop), so that the run is left just as a kill leaves it.
struct Killed {};

// Stands for a kill at one moment of a run: forwards every call to the
// journal's keeper until `moment` comes for the `at`-th time (counted from
// 0), and there throws Killed instead, so that the run stops just as it is
// and the keeper hears nothing more. `made` throws after the new name was made,
// `oldFileHandled` after the old file was deleted.
class KillAt : public ops::RunObserver {
public:
    enum class Moment { Never, Made, OldFileHandled, Finished };

    KillAt(ops::RunObserver &keeper, Moment moment, std::size_t at = 0) : keeper_(keeper), moment_(moment), at_(at) {}

    bool planned(const std::string &directory, bool deleteOld, PlannedFiles &files) override
    {
        return keeper_.planned(directory, deleteOld, files);
    }
    void made(std::size_t i, Method method, const platform::FileStamp &stamp) override
    {
        if (moment_ == Moment::Made && i == at_)
            kill();
        keeper_.made(i, method, stamp);
    }
    bool keptOnFileSystemOf(std::uint64_t device) const override { return keeper_.keptOnFileSystemOf(device); }
    void copiesMade(bool syncFollows) override { keeper_.copiesMade(syncFollows); }
    void stopped() override { keeper_.stopped(); }
    void oldFileHandled(std::size_t i, bool deleted) override
    {
        if (moment_ == Moment::OldFileHandled && i == at_)
            kill();
        keeper_.oldFileHandled(i, deleted);
    }
    void finished() override
    {
        if (moment_ == Moment::Finished)
            kill();
        keeper_.finished();
    }

private:
    [[noreturn]] static void kill() { throw Killed{}; }

    ops::RunObserver &keeper_;
    Moment moment_;
    std::size_t at_;
};

// A directory of files, searched and modified as the window does it, with the
// journal kept; and the program started again on the same database.
class JournalFixture : public ListedDirectoryFixture {
protected:
    using Files = std::map<std::string, std::string>; // name -> content

    void make(const Files &files)
    {
        for (const auto &[name, content] : files)
            writeFile(dir / name, content);
    }

    // Every entry of the directory with its content.
    Files files() const
    {
        Files out;
        for (const std::string &name : dir.names())
            out[name] = readFile(dir / name);
        return out;
    }

    // A search for `target` and a run to `replacement`, journaled; `observer`
    // stands between the run and the keeper when given.
    ops::ModifyResult run(const std::string &target, const std::string &replacement, bool deleteOld,
                          KillAt::Moment killed = KillAt::Moment::Never, std::size_t at = 0)
    {
        search(target, utf8);
        ops::RunJournalKeeper keeper(connection);
        KillAt observer(keeper, killed, at);
        ops::ModifyResult result{ops::ModifyResult::Outcome::NothingListed};
        try {
            result = ops::modifyFiles(connection, store::filetable::rowsOf(list), origin, target, replacement,
                                      deleteOld, utf8, &observer);
        } catch (const Killed &) {
            EXPECT_NE(killed, KillAt::Moment::Never);
            return result;
        }
        EXPECT_EQ(killed, KillAt::Moment::Never);
        refresh();
        return result;
    }

    store::RunJournal::Run journal() const
    {
        store::Connection reader(db.path());
        return journaledRun(store::RunJournal(reader));
    }

    // The program started again: the store wired anew over the same
    // database, the first wiring closed.
    std::unique_ptr<WiredStore> restart()
    {
        list.close();
        scratch.close();
        connection.close();
        return std::make_unique<WiredStore>(db.path());
    }
};

} // namespace opstest
