// Every failure a run can meet, not only a kill: each kind of operation a
// run performs (the journal's and the rows' writes and syncs through the
// database's file layer, renames, links, copies, flushes, removals,
// directory reads) is failed at its k-th call, for every k until the run
// completes without meeting it. After each, the promise must hold: every
// file's content is still under its old or its new name, nothing is called a
// success that is not one, whatever the run changed is in the journal, and a
// following start (and the undo it offers) brings the folder back to where
// it was. The same sweep runs over an undo, a redo and the start's recovery.
#include "FaultyVfs.h"
#include "ConnectionTestAccess.h"
#include "JournalFixture.h"
#include "KthCall.h"

#include "ops/Recovery.h"
#include "ops/Undo.h"
#include "store/DataError.h"

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace opstest;

namespace {

using Outcome = ops::ModifyResult::Outcome;

// The file operations a run performs, each failed at its k-th call with EIO.
enum class Op { Rename, Link, Copy, Flush, Remove, DirectoryRead };

const char *nameOf(Op op)
{
    switch (op) {
    case Op::Rename:
        return "rename";
    case Op::Link:
        return "link";
    case Op::Copy:
        return "copy";
    case Op::Flush:
        return "flush";
    case Op::Remove:
        return "remove";
    case Op::DirectoryRead:
        return "directory read";
    }
    return "?";
}

class FailKth : public WaysHook {
public:
    explicit FailKth(Ways ways) : WaysHook(ways) {}

    void arm(Op op, int k)
    {
        op_ = op;
        kth_.arm(k);
    }
    void disarm() { kth_.disarm(); }
    bool met() const { return kth_.met(); }

    std::error_code beforeRename(const std::string &, const std::string &) override { return ask(Op::Rename); }
    std::error_code beforeLink(const std::string &from, const std::string &to) override
    {
        if (std::error_code ec = ask(Op::Link))
            return ec;
        return WaysHook::beforeLink(from, to);
    }
    std::error_code beforeCopy(const std::string &, const std::string &) override { return ask(Op::Copy); }
    std::error_code beforeSync(const std::string &) override { return ask(Op::Flush); }
    std::error_code beforeDelete(const std::string &) override { return ask(Op::Remove); }
    std::error_code beforeNextEntry(const std::string &) override { return ask(Op::DirectoryRead); }

private:
    std::error_code ask(Op op)
    {
        if (op == op_ && kth_.fails())
            return std::error_code(EIO, std::generic_category());
        return {};
    }
    Op op_ = Op::Rename;
    KthCall kth_;
};

// The file layer comes before the store, so that every connection the
// fixture opens goes through it.
struct WithFaultyVfs {
    FaultyVfs vfs;
};

// One failure to inject: a file operation, or a write or sync of the store.
struct Fault {
    std::optional<Op> op;
    FaultyVfs::Kind store = FaultyVfs::Kind::Write;
    std::string label() const
    {
        if (op)
            return nameOf(*op);
        return store == FaultyVfs::Kind::Write ? "store write" : "store sync";
    }
};

std::vector<Fault> everyFault()
{
    std::vector<Fault> out;
    for (Op op : {Op::Rename, Op::Link, Op::Copy, Op::Flush, Op::Remove, Op::DirectoryRead})
        out.push_back({op});
    out.push_back({std::nullopt, FaultyVfs::Kind::Write});
    out.push_back({std::nullopt, FaultyVfs::Kind::Sync});
    return out;
}

struct Way {
    const char *label;
    Ways ways;
    bool deleteOld;
};
const Way kWays[] = {
    {"rename way", {}, true},
    {"link way", kLinkWay, true},
    {"copy way", kCopyWay, true},
    {"copies kept", {}, false},
};

class FailureSweepTest : public WithFaultyVfs, public JournalFixture {
protected:
    // The k being swept, for an act that arms the fault itself after its
    // own preparations.
    int k_ = 0;

    // Four files, the third with a second name the search does not list; in
    // one variant the fourth's new name holds an identical copy that an
    // earlier, stopped run made.
    Files original(bool takenName) const
    {
        Files f = {{"a1", "one"}, {"a2", "two, longer"}, {"a3", "three"}, {"a4", "four"}, {"keep3", "three"}};
        if (takenName)
            f["b4"] = "four";
        return f;
    }
    void lay(bool takenName)
    {
        for (const std::string &name : dir.names())
            std::filesystem::remove_all(dir / name);
        for (const auto &[name, content] : original(takenName))
            if (name != "keep3")
                writeFile(dir / name, content);
        ASSERT_EQ(::link((dir / "a3").c_str(), (dir / "keep3").c_str()), 0);
    }

    void arm(FailKth &hook, const Fault &fault, int k)
    {
        if (fault.op)
            hook.arm(*fault.op, k);
        else
            vfs.arm(fault.store, k);
    }
    void disarm(FailKth &hook)
    {
        hook.disarm();
        vfs.disarm();
    }
    bool met(const FailKth &hook, const Fault &fault) const { return fault.op ? hook.met() : vfs.met(); }

    // The content of every listed file is under its old or its new name.
    void everyContentKept(const Files &before)
    {
        const Files now = files();
        for (const auto &[name, content] : before) {
            if (name[0] != 'a')
                continue;
            const std::string fresh = "b" + name.substr(1);
            const bool kept =
                (now.count(name) && now.at(name) == content) || (now.count(fresh) && now.at(fresh) == content);
            EXPECT_TRUE(kept) << name << "'s content is under neither of its names";
        }
    }

    // What the run said agrees with what stands.
    void toldAsItStands(const ops::ModifyResult &r, bool deleteOld)
    {
        const Files now = files();
        if (r.outcome == Outcome::Finished) {
            int oldLeft = 0;
            for (const char *n : {"1", "2", "3", "4"}) {
                EXPECT_TRUE(now.count(std::string("b") + n)) << "called a success without b" << n;
                oldLeft += now.count(std::string("a") + n) ? 1 : 0;
            }
            if (deleteOld) {
                EXPECT_EQ(oldLeft, r.oldFilesKept);
            }
            return;
        }
        EXPECT_TRUE(r.outcome == Outcome::CopyFailed || r.outcome == Outcome::DataFailed)
            << "outcome " << int(r.outcome);
        // A stop leaves every old file where the run can give it back; the
        // ones it could not are told.
        std::size_t oldMissing = 0;
        for (const char *n : {"1", "2", "3", "4"})
            oldMissing += now.count(std::string("a") + n) ? 0 : 1;
        if (!r.unfinished) {
            EXPECT_EQ(oldMissing, r.leftRenamed);
        }
    }

    // The program started again: its recovery, then the undo it offers,
    // bring the folder back to `before`. `unfinished`: the run said it left
    // itself unfinished, which the start must find.
    void nextStartEndsIt(const Files &before, std::optional<bool> unfinished)
    {
        const std::unique_ptr<WiredStore> later = restart();
        const ops::RecoveryResult recovered = ops::recoverInterruptedRun(later->connection);
        if (unfinished) {
            EXPECT_EQ(recovered.outcome != ops::RecoveryResult::Outcome::Nothing, *unfinished)
                << "recovery " << int(recovered.outcome);
        }
        if (ops::undoableRun(later->connection)) {
            const ops::UndoResult undone = ops::undoLastRun(later->scratch);
            EXPECT_EQ(undone.outcome, ops::UndoResult::Outcome::Undone);
            EXPECT_EQ(undone.kept, 0u) << (undone.keptFiles.empty() ? 0 : int(undone.keptFiles[0].why));
        }
        EXPECT_EQ(withoutReplacedCopy(files()), withoutReplacedCopy(before));
    }

    // An identical copy that an earlier run left at a new name is replaced by
    // the run, and an undo gives back only the old name: it may be gone, but
    // never holds anything else.
    static Files withoutReplacedCopy(Files files)
    {
        if (files.count("b4") && files.at("b4") == "four")
            files.erase("b4");
        return files;
    }

    // A run with the journal, as the window starts it.
    ops::ModifyResult runOnce(bool deleteOld, bool &threw)
    {
        threw = false;
        try {
            return ops::modifyListedFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", deleteOld,
                                          utf8);
        } catch (const store::DataError &) {
            // Before the plan is durable: nothing may have changed.
            threw = true;
            return {Outcome::NothingListed};
        }
    }

    // Sweeps k over one fault until `act` completes without meeting it;
    // `check` looks at what one failure left.
    template <typename Act, typename Check>
    void sweep(FailKth &hook, const Fault &fault, const Act &act, const Check &check)
    {
        for (int k = 1; k < 500; ++k) {
            SCOPED_TRACE("k = " + std::to_string(k));
            k_ = k;
            arm(hook, fault, k);
            const bool completed = act();
            const bool wasMet = met(hook, fault);
            disarm(hook);
            check(wasMet);
            if (!wasMet) {
                EXPECT_TRUE(completed);
                return;
            }
            if (HasFatalFailure() || HasFailure())
                return;
        }
        ADD_FAILURE() << "the fault was still met after 500 calls";
    }
};

// A ticked or unticked run on every way, failed at every operation.
TEST_F(FailureSweepTest, EveryFailureOfARunKeepsThePromise)
{
    for (const Way &way : kWays) {
        for (const bool takenName : {false, true}) {
            FailKth hook(way.ways);
            HookScope scope(&hook);
            for (const Fault &fault : everyFault()) {
                SCOPED_TRACE(std::string(way.label) + (takenName ? ", a taken name" : "") + ", " + fault.label());
                const Files before = original(takenName);
                ops::ModifyResult r{Outcome::NothingListed};
                bool threw = false;
                sweep(
                    hook, fault,
                    [&] {
                        disarm(hook);
                        lay(takenName);
                        search("a", utf8);
                        arm(hook, fault, k_);
                        r = runOnce(way.deleteOld, threw);
                        return r.outcome == Outcome::Finished && r.oldFilesKept == 0;
                    },
                    [&](bool) {
                        everyContentKept(before);
                        if (!threw)
                            toldAsItStands(r, way.deleteOld);
                        nextStartEndsIt(before, threw ? std::optional<bool>(false) : std::optional<bool>(r.unfinished));
                    });
            }
        }
    }
}

// An undo, a redo and the start's recovery, each failed at every operation:
// a following start and undo still end with the folder as it was.
TEST_F(FailureSweepTest, EveryFailureOfAnUndoARedoOrARecoveryKeepsThePromise)
{
    enum class What { Undo, Redo, Recovery };
    for (const Way &way : kWays) {
        if (!way.deleteOld)
            continue;
        FailKth hook(way.ways);
        HookScope scope(&hook);
        for (const What what : {What::Undo, What::Redo, What::Recovery}) {
            for (const Fault &fault : everyFault()) {
                SCOPED_TRACE(std::string(way.label) + ", "
                             + (what == What::Undo   ? "undo"
                                : what == What::Redo ? "redo"
                                                     : "recovery")
                             + ", " + fault.label());
                const Files before = original(false);
                ops::ListOrigin undone;
                sweep(
                    hook, fault,
                    [&] {
                        // What to act on, made with no fault: a finished run
                        // for an undo, an undone one for a redo, one killed
                        // after its second file for a recovery.
                        disarm(hook);
                        lay(false);
                        if (what == What::Recovery) {
                            run("a", "b", true, KillAt::Moment::Made, 1);
                        } else {
                            EXPECT_EQ(run("a", "b", true).outcome, Outcome::Finished);
                            if (what == What::Redo) {
                                undone = ops::undoLastRun(scratch).origin;
                                refresh();
                            }
                        }
                        arm(hook, fault, k_);
                        try {
                            switch (what) {
                            case What::Undo:
                                return ops::undoLastRun(scratch).kept == 0;
                            case What::Redo:
                                return ops::redoLastRun(connection, store::filetable::rowsOf(list), undone, utf8)
                                           .outcome
                                       == Outcome::Finished;
                            case What::Recovery: {
                                const std::unique_ptr<WiredStore> later = restart();
                                return ops::recoverInterruptedRun(later->connection).kept == 0;
                            }
                            }
                        } catch (const store::DataError &) {
                        }
                        return false;
                    },
                    [&](bool) {
                        everyContentKept(before);
                        nextStartEndsIt(before, std::nullopt);
                    });
            }
        }
    }
}

} // namespace

namespace {

// Another program saves files at the old names of renamed files before the
// next start, the first beginning with the renamed file's bytes (an editor
// saving with a line added), the second beside an empty original: the
// recovery gives neither renamed file up, counts them, and keeps them for a
// later undo.
TEST_F(FailureSweepTest, RecoveryNeverRemovesARenamedFileWhoseOldNameWasTaken)
{
    lay(false);
    writeFile(dir / "a2", "");
    run("a", "b", true, KillAt::Moment::Made, 2);
    ASSERT_TRUE(exists(dir / "b1"));
    ASSERT_TRUE(exists(dir / "b2"));
    writeFile(dir / "a1", "one\nand a line added");
    writeFile(dir / "a2", "anything");
    const std::unique_ptr<WiredStore> later = restart();
    const ops::RecoveryResult r = ops::recoverInterruptedRun(later->connection);
    EXPECT_EQ(r.outcome, ops::RecoveryResult::Outcome::RunUndone);
    EXPECT_EQ(r.kept, 2u);
    ASSERT_EQ(r.keptFiles.size(), 2u);
    EXPECT_EQ(r.keptFiles[0].why, ops::KeptFile::Why::NameTaken);
    EXPECT_EQ(readFile(dir / "b1"), "one");
    EXPECT_EQ(readFile(dir / "b2"), "");
    EXPECT_EQ(readFile(dir / "a1"), "one\nand a line added");
    // Once the names are free again, Ctrl+Z gives them back.
    ASSERT_TRUE(ops::undoableRun(later->connection));
    ASSERT_EQ(::unlink((dir / "a1").c_str()), 0);
    ASSERT_EQ(::unlink((dir / "a2").c_str()), 0);
    EXPECT_EQ(ops::undoLastRun(later->scratch).kept, 0u);
    EXPECT_EQ(readFile(dir / "a1"), "one");
    EXPECT_EQ(readFile(dir / "a2"), "");
    EXPECT_FALSE(exists(dir / "b1"));
}

// Another program holds the database's write lock past the busy wait from the
// second rename on: the run ends as a stop, every old name given back, says
// so and that it is unfinished; a new run is refused until the unfinished one
// is ended, which brings the folder back.
TEST_F(FailureSweepTest, DatabaseLockedMidRunEndsItAsAStop)
{
    struct LockAtSecondRename : WaysHook {
        std::string database;
        sqlite3 *holder = nullptr;
        int renames = 0;
        std::error_code beforeRename(const std::string &, const std::string &) override
        {
            if (++renames == 2 && !holder) {
                sqlite3_open(database.c_str(), &holder);
                sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            }
            return {};
        }
        void letGo()
        {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        }
    } hook;
    hook.database = db.path().toStdString();
    lay(false);
    const Files before = files();
    search("a", utf8);
    store::ConnectionTestAccess::setBusyTimeout(connection, 100);
    ops::ModifyResult r{Outcome::NothingListed};
    {
        HookScope scope(&hook);
        r = ops::modifyListedFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8);
    }
    ASSERT_NE(hook.holder, nullptr);
    EXPECT_EQ(r.outcome, Outcome::DataFailed);
    EXPECT_NE(r.error.find("locked"), std::string::npos) << r.error;
    EXPECT_TRUE(r.unfinished);
    EXPECT_EQ(r.leftRenamed, 0u);
    for (const char *n : {"a1", "a2", "a3", "a4"})
        EXPECT_EQ(readFile(dir / n), before.at(n));
    hook.letGo();

    search("a", utf8);
    EXPECT_EQ(ops::modifyListedFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8).outcome,
              Outcome::Unfinished);
    EXPECT_EQ(ops::recoverInterruptedRun(connection).outcome, ops::RecoveryResult::Outcome::RunUndone);
    EXPECT_EQ(files(), before);
}

} // namespace

namespace {

// The run's folder moved away and another put at its path (here a link to a
// folder holding files of the same names): the start and an undo find it,
// say so and touch nothing there; with the folder back, they end the run.
TEST_F(FailureSweepTest, FolderReplacedSinceIsFoundAndLeftAlone)
{
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "a killed run, at the start" : "a finished run, its undo");
        lay(false);
        const Files before = files();
        if (killed)
            run("a", "b", true, KillAt::Moment::Made, 1);
        else
            ASSERT_EQ(run("a", "b", true).outcome, Outcome::Finished);
        const Files after = files();
        TempDir other;
        for (const char *n : {"a1", "a2", "b1", "b2"})
            writeFile(other / n, std::string("other ") + n);
        const std::string moved = dir.path() + ".moved";
        ASSERT_EQ(::rename(dir.path().c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(other.path().c_str(), dir.path().c_str()), 0);
        const Files theirs = files();
        {
            const std::unique_ptr<WiredStore> later = restart();
            if (killed) {
                const ops::RecoveryResult r = ops::recoverInterruptedRun(later->connection);
                EXPECT_EQ(r.outcome, ops::RecoveryResult::Outcome::FolderReplaced);
                EXPECT_EQ(r.directory, dir.path());
            } else {
                EXPECT_EQ(ops::undoLastRun(later->scratch).outcome, ops::UndoResult::Outcome::FolderReplaced);
            }
            EXPECT_EQ(files(), theirs);
        }
        ASSERT_EQ(::unlink(dir.path().c_str()), 0);
        ASSERT_EQ(::rename(moved.c_str(), dir.path().c_str()), 0);
        EXPECT_EQ(files(), after);
        nextStartEndsIt(before, killed ? std::optional<bool>(true) : std::nullopt);
    }
}

} // namespace

namespace {

// The renames a ticked run makes, refused from the k-th on with `error`;
// links too, from the moment the first rename is refused, where `links`
// is false (a disk remounted read-only).
struct RefuseFrom : WaysHook {
    int k = 0;
    std::error_code error;
    bool links = true;
    int renames = 0;
    bool refusing = false;
    std::error_code beforeRename(const std::string &, const std::string &) override
    {
        if (++renames >= k)
            refusing = true;
        return refusing ? error : std::error_code();
    }
    std::error_code beforeLink(const std::string &, const std::string &) override
    {
        return refusing && !links ? error : std::error_code();
    }
};

// A stop whose give-back fails (neither a link nor a rename back is let
// through): the files left under their new names only are named, the
// journal keeps them, and Ctrl+Z gives them their old names back.
TEST_F(FailureSweepTest, StopWhoseGiveBackFailsNamesWhatItLeft)
{
    lay(false);
    const Files before = files();
    search("a", utf8);
    RefuseFrom hook;
    hook.k = 3;
    hook.error = std::make_error_code(std::errc::read_only_file_system);
    hook.links = false;
    ops::ModifyResult r{Outcome::NothingListed};
    {
        HookScope scope(&hook);
        r = ops::modifyListedFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8);
    }
    EXPECT_EQ(r.outcome, Outcome::CopyFailed);
    EXPECT_EQ(r.code, 5u);
    EXPECT_EQ(r.leftRenamed, 2u);
    EXPECT_EQ(r.madeKept, 0u);
    EXPECT_FALSE(r.unfinished);
    // The first two files in the list's order, each under its new name only.
    ASSERT_EQ(r.leftRenamedFiles.size(), 2u);
    const std::vector<std::string> listed = listedNames();
    for (std::size_t i = 0; i < 2; ++i) {
        const ops::ModifyResult::LeftFile &left = r.leftRenamedFiles[i];
        EXPECT_EQ(left.oldName, listed[i]);
        EXPECT_EQ(left.newName, "b" + listed[i].substr(1));
        EXPECT_FALSE(exists(dir / left.oldName));
        EXPECT_EQ(readFile(dir / left.newName), before.at(left.oldName));
    }
    ASSERT_TRUE(ops::undoableRun(connection));
    EXPECT_EQ(ops::undoLastRun(scratch).kept, 0u);
    EXPECT_EQ(files(), before);
}

// The first rename goes to a folder on another file system (EXDEV: that
// file is copied), the next finds no such rename here (EINVAL): the rest of
// the run is made the other way instead of stopping.
TEST_F(FailureSweepTest, RenameFoundMissingOnALaterFileChangesTheWay)
{
    lay(false);
    search("a", utf8);
    struct CrossThenMissing : WaysHook {
        int renames = 0;
        std::error_code beforeRename(const std::string &, const std::string &) override
        {
            ++renames;
            return std::error_code(renames == 1 ? EXDEV : EINVAL, std::generic_category());
        }
    } hook;
    ops::ModifyResult r{Outcome::NothingListed};
    {
        HookScope scope(&hook);
        r = ops::modifyListedFiles(connection, store::filetable::rowsOf(list), origin, "a", "b", true, utf8);
    }
    EXPECT_EQ(r.outcome, Outcome::Finished);
    EXPECT_EQ(r.oldFilesKept, 0);
    EXPECT_EQ(hook.renames, 2);
    EXPECT_EQ(files(),
              (Files{{"b1", "one"}, {"b2", "two, longer"}, {"b3", "three"}, {"b4", "four"}, {"keep3", "three"}}));
}

} // namespace
