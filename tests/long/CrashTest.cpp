// The modify run, old files to be deleted, killed with SIGKILL at random
// moments, again and again: after every kill each original file's content is
// under its old name or, complete, under its new one; a later run finishes the
// job and leaves no temporary file behind.
//
// Runs with and without the old files deleted, and undoes of finished runs,
// killed at random moments: once the program has started again (and brought
// the interrupted run or undo to one end, itself killed now and then), the
// directory holds the names of before the run or those of the finished run,
// nothing in between, every file's content intact.
//
// The same kills, and then, before the program starts again, a user who works
// on the half-done directory: replaces old names by symbolic links to their
// new names, edits new files. Their edits leave neither end of the run to go
// back to; what the start must keep is everything the directory held: every
// original still under its old or new name, every edit in the file it was
// made to, no link left pointing at nothing.
//
// NAMELOT_CRASH_SEED repeats a run; NAMELOT_CRASH_ROUNDS sets how many
// directories are worked through.
#include "platform/CopyFile.h"
#include "platform/Hash.h"
#include "store/Schema.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The whole content of a file, read in one go; empty when there is none.
std::string contentOf(const std::string &path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    struct stat st;
    if (fstat(fd, &st) == 0)
        out.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    out.resize(done);
    ::close(fd);
    return out;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A regular file under that very name: neither missing nor a symbolic link.
bool regularFile(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool symbolicLink(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

unsigned long envNumber(const char *name, unsigned long fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

struct Original {
    std::string newName;
    std::uint64_t hash;
};

class CrashTest : public ::testing::Test {
protected:
    TempDir work;
    const std::string files = work / "files";
    const std::string database = work / "Namelot.mdb";
    std::map<std::string, Original> originals;

    // The random choices of a case, from a seed that is printed so that
    // NAMELOT_CRASH_SEED can repeat them.
    static std::mt19937_64 seededRandom()
    {
        const std::uint64_t seed = envNumber("NAMELOT_CRASH_SEED", std::random_device{}());
        std::cout << "crash test seed " << seed << " (NAMELOT_CRASH_SEED repeats it)" << std::endl;
        RecordProperty("seed", std::to_string(seed));
        return std::mt19937_64(seed);
    }

    static unsigned long roundCount() { return envNumber("NAMELOT_CRASH_ROUNDS", 20); }

    // A few hundred files: mostly small, some of a few hundred kilobytes, so
    // that kills land in the middle of a copy too. Names in ASCII and UTF-8,
    // in both letter cases. Target "a" and replacement "e" leave no "a" in a
    // new name, so a finished file is never listed again, while the copy's
    // temporary names ("...namelot-tmp") do hold an "a".
    void makeFiles(std::mt19937_64 &random)
    {
        ASSERT_EQ(mkdir(files.c_str(), 0755), 0);
        store::createEmptyDatabase(QString::fromStdString(database));
        const char *stems[][2] = {{"data_", "dete_"}, {"DATA-", "DeTe-"}, {"报告a", "报告e"}, {"ärger_a", "ärger_e"}};
        std::uniform_int_distribution<int> small(0, 40000), pick(0, 19);
        for (int i = 0; i < 320; ++i) {
            const auto &stem = stems[i % 4];
            const std::string number = std::to_string(1000 + i);
            const std::string oldName = stem[0] + number + ".raw";
            const std::string newName = stem[1] + number + ".rew";
            std::string content(pick(random) == 0 ? 300000 + small(random) : small(random), '\0');
            for (std::size_t at = 0; at < content.size(); at += 8) {
                const std::uint64_t bits = random();
                std::memcpy(content.data() + at, &bits, std::min<std::size_t>(8, content.size() - at));
            }
            writeFile(files + "/" + oldName, content);
            originals[oldName] = {newName, platform::fnv1a(content)};
        }
    }

    // The program, doing what `mode` says (see crash_child.cpp).
    pid_t start(const char *mode = "delete") const
    {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execl(CRASH_CHILD, CRASH_CHILD, files.c_str(), database.c_str(), "a", "e", mode,
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Starts `mode` and kills it after a random delay of up to `span`
    // microseconds; true when the kill came before it ended.
    bool startAndKill(const char *mode, double span, std::mt19937_64 &random) const
    {
        std::uniform_int_distribution<long> delay(0, long(span));
        const pid_t child = start(mode);
        EXPECT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        const int status = wait(child);
        if (WIFSIGNALED(status))
            return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mode << " " << status;
        return false;
    }

    // Runs `mode` to its end; returns how long it took, in microseconds.
    double runToEnd(const char *mode) const
    {
        const auto begin = std::chrono::steady_clock::now();
        const int status = wait(start(mode));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mode << " " << status;
        return double(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count());
    }

    // How long each kind of start takes here, uninterrupted, so that the
    // kills spread over all of it.
    struct Spans {
        double run = 0, undo = 0, start = 0;
    };
    void measureSpans(std::mt19937_64 &random, Spans &spans)
    {
        makeFiles(random);
        ASSERT_FALSE(HasFatalFailure());
        spans.run = runToEnd("delete");
        ASSERT_EQ(snapshot(), afterRun(true));
        spans.undo = runToEnd("undo");
        ASSERT_EQ(snapshot(), beforeRun());
        spans.run = std::max(spans.run, runToEnd("keep"));
        ASSERT_EQ(snapshot(), afterRun(false));
        spans.undo = std::max(spans.undo, runToEnd("undo"));
        ASSERT_EQ(snapshot(), beforeRun());
        spans.start = runToEnd("start");
        std::cout << "a run takes " << long(spans.run) << " us, an undo " << long(spans.undo) << " us, a start "
                  << long(spans.start) << " us" << std::endl;
    }

    // What a round of the cases that mix runs and undoes interrupts: every
    // other round a run that deletes the old files, every third round the
    // undo of a finished run.
    struct RoundKind {
        bool deleteOld;
        bool undo;
        const char *mode() const { return undo ? "undo" : deleteOld ? "delete" : "keep"; }
        std::string describe() const
        {
            return std::string(deleteOld ? " ticked" : " unticked") + (undo ? " undo" : " run");
        }
    };
    static RoundKind roundKind(unsigned long round) { return {round % 2 == 0, round % 3 == 2}; }

    // A fresh directory, and on it the run or undo of `kind` (an undo after a
    // run to its end) killed at a random moment of `span`; `killed` tells
    // whether the kill came before the end. A kill that comes after the end
    // tests little: the span shrinks whenever the child ends first, and grows
    // a little with every kill.
    void startFreshAndKill(const RoundKind &kind, double &span, std::mt19937_64 &random, bool &killed)
    {
        killed = false;
        freshFiles(random);
        ASSERT_FALSE(HasFatalFailure());
        if (kind.undo) {
            runToEnd(kind.deleteOld ? "delete" : "keep");
            ASSERT_EQ(snapshot(), afterRun(kind.deleteOld));
        }
        killed = startAndKill(kind.mode(), span, random);
        span *= killed ? 1.05 : 0.7;
    }

    // The rounds of the cases that mix runs and undoes, once `spans` are
    // measured: each tries again, on a fresh directory, until a kill lands
    // before the end (five times at the most). `afterEach` is handed each
    // try's kind and whether its kill landed, once the child is gone.
    void killRounds(std::mt19937_64 &random, Spans &spans,
                    const std::function<void(const RoundKind &, bool killed)> &afterEach)
    {
        measureSpans(random, spans);
        ASSERT_FALSE(HasFatalFailure());
        const unsigned long rounds = roundCount();
        for (unsigned long round = 0; round < rounds && !HasFailure(); ++round) {
            const RoundKind kind = roundKind(round);
            SCOPED_TRACE("round " + std::to_string(round) + kind.describe());
            double &span = kind.undo ? spans.undo : spans.run;
            for (int attempt = 0; attempt < 5 && !HasFailure(); ++attempt) {
                bool killed = false;
                startFreshAndKill(kind, span, random, killed);
                ASSERT_FALSE(HasFatalFailure());
                afterEach(kind, killed);
                ASSERT_FALSE(HasFatalFailure());
                if (killed)
                    break;
            }
        }
    }

    using Snapshot = std::map<std::string, std::uint64_t>; // name -> hash of its content

    Snapshot snapshot() const
    {
        Snapshot out;
        for (const std::string &name : TempDirNames(files))
            out[name] = platform::fnv1a(contentOf(files + "/" + name));
        return out;
    }

    // The directory before the run, and as the run leaves it when it finishes.
    Snapshot beforeRun() const
    {
        Snapshot out;
        for (const auto &[oldName, original] : originals)
            out[oldName] = original.hash;
        return out;
    }
    Snapshot afterRun(bool deleteOld) const
    {
        Snapshot out = deleteOld ? Snapshot() : beforeRun();
        for (const auto &[oldName, original] : originals)
            out[original.newName] = original.hash;
        return out;
    }

    // What tells `found` from `expected`, in a few names.
    static std::string difference(const Snapshot &found, const Snapshot &expected)
    {
        std::string out;
        int shown = 0;
        for (const auto &[name, hash] : found)
            if (!expected.count(name) && shown++ < 5)
                out += " +" + name;
        for (const auto &[name, hash] : expected) {
            const auto it = found.find(name);
            if (it == found.end() && shown++ < 5)
                out += " -" + name;
            else if (it != found.end() && it->second != hash && shown++ < 5)
                out += " ~" + name;
        }
        return out;
    }

    void freshFiles(std::mt19937_64 &random)
    {
        std::filesystem::remove_all(files);
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(database + suffix);
        originals.clear();
        makeFiles(random);
    }

    static int wait(pid_t pid)
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    // Every original under its old name or complete under its new one, and
    // nothing in the directory but those names and the copy's temporary ones.
    void checkNothingLost(bool temporariesAllowed) const
    {
        for (const auto &[oldName, original] : originals) {
            const std::string oldPath = files + "/" + oldName, newPath = files + "/" + original.newName;
            const bool oldKept = exists(oldPath) && platform::fnv1a(contentOf(oldPath)) == original.hash;
            const bool newComplete = exists(newPath) && platform::fnv1a(contentOf(newPath)) == original.hash;
            EXPECT_TRUE(oldKept || newComplete) << oldName;
            if (exists(newPath)) {
                EXPECT_TRUE(newComplete) << "partial " << original.newName;
            }
        }
        checkOnlyKnownNames(temporariesAllowed);
    }

    // Nothing in the directory but the old and new names, and the copy's
    // temporary ones where they are allowed.
    void checkOnlyKnownNames(bool temporariesAllowed) const
    {
        std::set<std::string> known;
        for (const auto &[oldName, original] : originals) {
            known.insert(oldName);
            known.insert(original.newName);
        }
        for (const std::string &name : TempDirNames(files)) {
            if (known.count(name))
                continue;
            EXPECT_TRUE(temporariesAllowed && platform::isCopyTemporaryName(name)) << "stray file " << name;
        }
    }

    static std::set<std::string> TempDirNames(const std::string &directory)
    {
        std::set<std::string> out;
        for (const auto &entry : std::filesystem::directory_iterator(directory))
            out.insert(entry.path().filename().string());
        return out;
    }

    // What the user did to the directory between a kill and the next start,
    // and what the directory held when they were done.
    struct Edit {
        std::uint64_t hash;             // of the content the user left
        std::vector<std::string> names; // the edited file's names then: the new one, the old one too if linked
    };
    struct UserActs {
        std::vector<std::string> linked;    // old names made symbolic links to their new names
        std::map<std::string, Edit> edited; // by the new name the edit was made at
        std::vector<std::string> reachable; // originals (old names) whose content some name still held
    };

    // Some random bytes, `size` of them.
    static std::string randomBytes(std::size_t size, std::mt19937_64 &random)
    {
        std::string out(size, '\0');
        for (char &c : out)
            c = char(random() & 0xff);
        return out;
    }

    // A user at work on the half-done directory: a random few old names that
    // sit next to their new names as regular files become symbolic links to
    // the new names, and a random few new files are edited in place, grown by
    // a few bytes or written anew at another size. An edit of a new file that
    // is a hard link of its old one changes the old name's content too, and
    // an edit of a file an old name now links to leaves the original nowhere:
    // those originals are gone by the user's hand, so what the start is held
    // to is what the directory holds once the user is done.
    void actAsUser(std::mt19937_64 &random, UserActs &acts)
    {
        std::vector<std::string> pairs;
        std::vector<std::pair<std::string, std::string>> made; // new name, old name
        for (const auto &[oldName, original] : originals) {
            if (!regularFile(files + "/" + original.newName))
                continue;
            made.emplace_back(original.newName, oldName);
            if (regularFile(files + "/" + oldName))
                pairs.push_back(oldName);
        }
        std::uniform_int_distribution<std::size_t> few(1, 6);
        std::shuffle(pairs.begin(), pairs.end(), random);
        pairs.resize(std::min(pairs.size(), few(random)));
        for (const std::string &oldName : pairs) {
            const std::string oldPath = files + "/" + oldName;
            ASSERT_EQ(::unlink(oldPath.c_str()), 0) << oldName << ": " << std::strerror(errno);
            ASSERT_EQ(::symlink(originals.at(oldName).newName.c_str(), oldPath.c_str()), 0)
                << oldName << ": " << std::strerror(errno);
            acts.linked.push_back(oldName);
        }

        std::shuffle(made.begin(), made.end(), random);
        made.resize(std::min(made.size(), few(random)));
        std::uniform_int_distribution<std::size_t> grow(1, 64), size(0, 50000);
        for (const auto &[newName, oldName] : made) {
            const std::string path = files + "/" + newName;
            const bool append = random() % 2;
            std::string bytes;
            if (append) {
                bytes = randomBytes(grow(random), random);
            } else {
                const std::size_t had = contentOf(path).size();
                std::size_t length = size(random);
                if (length == had)
                    ++length;
                bytes = randomBytes(length, random);
            }
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC));
            ASSERT_GE(fd, 0) << newName << ": " << std::strerror(errno);
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            ::close(fd);
            ASSERT_EQ(written, ssize_t(bytes.size())) << newName;
            // A hard link the run made and has not recorded yet is taken back
            // by the start, through its new name: the edit then stays under
            // the old name, in the very file the user wrote to. So does a
            // renamed file, which the start renames back, edit and all.
            Edit edit{platform::fnv1a(contentOf(path)), {newName}};
            struct stat edited, old;
            const bool oldThere = lstat((files + "/" + oldName).c_str(), &old) == 0;
            if (lstat(path.c_str(), &edited) == 0
                && (!oldThere || (S_ISREG(old.st_mode) && old.st_dev == edited.st_dev && old.st_ino == edited.st_ino)))
                edit.names.push_back(oldName);
            acts.edited[newName] = edit;
        }

        for (const auto &[oldName, original] : originals) {
            const std::string oldPath = files + "/" + oldName, newPath = files + "/" + original.newName;
            if ((regularFile(oldPath) && platform::fnv1a(contentOf(oldPath)) == original.hash)
                || (regularFile(newPath) && platform::fnv1a(contentOf(newPath)) == original.hash))
                acts.reachable.push_back(oldName);
        }
    }

    // After the start: every original the user left is still held by its old
    // or its new name, each edit under a name its file had when it was made,
    // and no link the user made points at a missing file.
    void checkUserActsKept(const UserActs &acts) const
    {
        for (const std::string &oldName : acts.reachable) {
            const Original &original = originals.at(oldName);
            const std::string oldPath = files + "/" + oldName, newPath = files + "/" + original.newName;
            EXPECT_TRUE((regularFile(oldPath) && platform::fnv1a(contentOf(oldPath)) == original.hash)
                        || (regularFile(newPath) && platform::fnv1a(contentOf(newPath)) == original.hash))
                << "lost the content of " << oldName << (symbolicLink(oldPath) ? " (a link now)" : "")
                << (exists(newPath) ? "" : ", and " + original.newName + " is gone");
        }
        for (const auto &[newName, edit] : acts.edited) {
            const bool kept = std::any_of(edit.names.begin(), edit.names.end(), [&](const std::string &name) {
                const std::string path = files + "/" + name;
                return regularFile(path) && platform::fnv1a(contentOf(path)) == edit.hash;
            });
            EXPECT_TRUE(kept) << "lost the edit of " << newName << (exists(files + "/" + newName) ? "" : " (gone)");
        }
        for (const std::string &oldName : acts.linked) {
            struct stat st;
            const std::string path = files + "/" + oldName;
            if (symbolicLink(path)) {
                EXPECT_EQ(::stat(path.c_str(), &st), 0)
                    << oldName << " links to " << originals.at(oldName).newName << ", which is gone";
            }
        }
        checkOnlyKnownNames(true);
    }

    // How many originals are still under their old names.
    std::size_t remaining() const
    {
        std::size_t n = 0;
        for (const auto &[oldName, original] : originals)
            n += exists(files + "/" + oldName);
        return n;
    }

    // Every file under its new name and nothing else.
    void checkFinished() const
    {
        std::set<std::string> expected;
        for (const auto &[oldName, original] : originals) {
            expected.insert(original.newName);
            EXPECT_EQ(platform::fnv1a(contentOf(files + "/" + original.newName)), original.hash) << original.newName;
        }
        EXPECT_EQ(TempDirNames(files), expected);
    }
};

TEST_F(CrashTest, KilledRunsLoseNothingAndALaterRunFinishes)
{
    std::mt19937_64 random = seededRandom();
    const unsigned long rounds = roundCount();

    // How long an uninterrupted run takes here, so that the kills spread over
    // all of it: start-up, search, copies, flush, deletes, rows. The machine
    // may be busier or quieter later: the guess shrinks whenever a run ends
    // before its kill and grows a little with every kill.
    makeFiles(random);
    ASSERT_FALSE(HasFatalFailure());
    const auto begin = std::chrono::steady_clock::now();
    const int calibration = wait(start());
    double span =
        double(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count());
    ASSERT_TRUE(WIFEXITED(calibration) && WEXITSTATUS(calibration) == 0) << calibration;
    checkFinished();
    std::cout << "one run takes " << long(span) << " us" << std::endl;

    unsigned long kills = 0, killsWhileDeleting = 0;
    for (unsigned long round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove_all(files);
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(database + suffix);
        originals.clear();
        makeFiles(random);
        ASSERT_FALSE(HasFatalFailure());

        for (int attempt = 0; attempt < 10 && !HasFailure(); ++attempt) {
            // A later run has only the files left to do: its kills spread
            // over its shorter time.
            const std::size_t before = remaining();
            const double share = double(std::max(before, originals.size() / 10)) / double(originals.size());
            std::uniform_int_distribution<long> delay(0, long(span * share));
            const pid_t child = start();
            ASSERT_GT(child, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
            kill(child, SIGKILL);
            const int status = wait(child);
            if (WIFSIGNALED(status)) {
                ++kills;
                span *= 1.05;
                const std::size_t after = remaining();
                killsWhileDeleting += after < before && after > 0;
                checkNothingLost(true);
                continue;
            }
            // The run ended before the kill: it must have finished the job.
            span *= 0.7;
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3) << WEXITSTATUS(status);
            break;
        }

        // A new search and modify, not interrupted, finish what is left.
        const int status = wait(start());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3) << WEXITSTATUS(status);
        checkFinished();
    }
    std::cout << kills << " runs killed, " << killsWhileDeleting << " of them in the middle of their deletes"
              << std::endl;
    // Runs that all ended before their kill would have tested nothing.
    EXPECT_GT(kills, 0u);
}

TEST_F(CrashTest, KilledRunsAndUndoesEndAllOrNothingAtTheNextStart)
{
    std::mt19937_64 random = seededRandom();
    Spans spans;
    unsigned long kills = 0, startsKilled = 0, endedBefore = 0, endedAfter = 0;
    killRounds(random, spans, [&](const RoundKind &kind, bool killed) {
        Snapshot first = beforeRun(), second = afterRun(kind.deleteOld);
        if (kind.undo)
            std::swap(first, second);
        if (killed) {
            ++kills;
            // Now and then the start that recovers is killed too.
            if (random() % 2 && startAndKill("start", spans.start, random))
                ++startsKilled;
        }
        runToEnd("start");
        const Snapshot found = snapshot();
        if (found == first)
            ++endedBefore;
        else if (found == second)
            ++endedAfter;
        else
            ADD_FAILURE() << "in between: against before" << difference(found, first) << "; against after"
                          << difference(found, second);
    });
    ASSERT_FALSE(HasFatalFailure());
    std::cout << kills << " runs or undoes killed, " << startsKilled << " of the starts after them too; " << endedBefore
              << " ended as before, " << endedAfter << " as after" << std::endl;
    EXPECT_GT(kills, 0u);
}

TEST_F(CrashTest, UserLinksAndEditsBeforeTheNextStartLoseNothing)
{
    std::mt19937_64 random = seededRandom();
    Spans spans;
    // Links and edits made after a kill are the ones the recovery meets. The
    // counts make sure the user did act: a case where nothing was ever
    // linked or edited would pass whatever the start does.
    unsigned long kills = 0, links = 0, edits = 0, goneByUser = 0;
    killRounds(random, spans, [&](const RoundKind &, bool killed) {
        // Up to the kill the program itself lost nothing, so whatever is
        // gone later went by the user's hand or by the start's.
        checkNothingLost(true);
        UserActs acts;
        actAsUser(random, acts);
        ASSERT_FALSE(HasFatalFailure());
        runToEnd("start");
        checkUserActsKept(acts);
        if (killed) {
            ++kills;
            links += acts.linked.size();
            edits += acts.edited.size();
            goneByUser += originals.size() - acts.reachable.size();
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    std::cout << kills << " runs or undoes killed; before the starts after them " << links << " old names linked, "
              << edits << " new files edited, " << goneByUser << " originals left nowhere by the user" << std::endl;
    EXPECT_GT(kills, 0u);
    EXPECT_GT(links, 0u);
    EXPECT_GT(edits, 0u);
}

} // namespace
