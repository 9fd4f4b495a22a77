// The baselines: for each case, the least the machine must do for the same
// work, written as plainly as possible with POSIX and the SQLite C API, on the
// same data and the same database file as the program's run.
//
//   bench_baseline CASE ROOT       runs one case once, prints one line

#include "BenchCommon.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace bench;

class Database {
public:
    explicit Database(const std::string &path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            fail("cannot open " + path);
        sqlite3_busy_timeout(db_, 3000);
        // The same settings as the program's connection; the schema is read
        // now, as the program's open does before any handler runs.
        exec("PRAGMA schema_version; PRAGMA synchronous=NORMAL;");
    }
    ~Database()
    {
        for (sqlite3_stmt *s : statements_)
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    void exec(const char *sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
    }

    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
            fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
        statements_.push_back(s);
        return s;
    }

    void run(sqlite3_stmt *s)
    {
        if (sqlite3_step(s) != SQLITE_DONE)
            fail(std::string("write: ") + sqlite3_errmsg(db_));
        sqlite3_reset(s);
    }

    std::vector<std::int64_t> keys(const char *sql)
    {
        sqlite3_stmt *s = prepare(sql);
        std::vector<std::int64_t> out;
        while (sqlite3_step(s) == SQLITE_ROW)
            out.push_back(sqlite3_column_int64(s, 0));
        sqlite3_reset(s);
        return out;
    }

private:
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
};

void fold(std::string &s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
}

// readdir, the ASCII fold and a substring test; with a database, the matching
// names written into the rows in order (updates while rows last, then
// inserts), the rows left over disabled, all in one transaction.
int search(const Layout &at, const std::string &directory, const std::string &databaseTemplate, std::string target,
           int expected, bool writes)
{
    std::unique_ptr<Database> db;
    if (writes) {
        copyDatabase(databaseTemplate, at.runDatabase());
        db = std::make_unique<Database>(at.runDatabase());
    }
    fold(target);

    const auto start = Clock::now();
    std::vector<std::int64_t> keys;
    sqlite3_stmt *update = nullptr, *insert = nullptr, *disable = nullptr;
    if (db) {
        keys = db->keys("SELECT FileIndex FROM Kelvara");
        update = db->prepare("UPDATE Kelvara SET Namelot = ?, FileEnable = 1 WHERE FileIndex = ?");
        insert = db->prepare("INSERT INTO Kelvara(Namelot, FileEnable) VALUES(?, 1)");
        disable = db->prepare("UPDATE Kelvara SET FileEnable = 0 WHERE FileIndex = ?");
        db->exec("BEGIN IMMEDIATE");
    }
    std::size_t row = 0;
    int matched = 0;
    DIR *dir = opendir(directory.c_str());
    if (!dir)
        fail("cannot read " + directory);
    std::string folded;
    while (const dirent *entry = readdir(dir)) {
        folded = entry->d_name;
        fold(folded);
        if (folded.find(target) == std::string::npos)
            continue;
        ++matched;
        if (!db)
            continue;
        const std::size_t length = std::strlen(entry->d_name);
        if (row < keys.size()) {
            sqlite3_bind_blob(update, 1, entry->d_name, int(length), SQLITE_TRANSIENT);
            sqlite3_bind_int64(update, 2, keys[row++]);
            db->run(update);
        } else {
            sqlite3_bind_blob(insert, 1, entry->d_name, int(length), SQLITE_TRANSIENT);
            db->run(insert);
        }
    }
    closedir(dir);
    if (db) {
        for (; row < keys.size(); ++row) {
            sqlite3_bind_int64(disable, 1, keys[row]);
            db->run(disable);
        }
        db->exec("COMMIT");
    }
    const auto stop = Clock::now();
    if (matched != expected)
        fail("matched " + std::to_string(matched) + " names");
    report(secondsBetween(start, stop));
    return 0;
}

struct Row {
    std::int64_t index;
    std::string name;
    std::int64_t enabled;
};

int select(const Layout &at)
{
    copyDatabase(at.listed100kDatabase(), at.runDatabase());
    Database db(at.runDatabase());
    const auto start = Clock::now();
    std::vector<Row> rows;
    sqlite3_stmt *s = db.prepare("Select * From Kelvara Where FileEnable = True");
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto *name = static_cast<const char *>(sqlite3_column_blob(s, 1));
        rows.push_back({sqlite3_column_int64(s, 0),
                        std::string(name ? name : "", std::size_t(sqlite3_column_bytes(s, 1))),
                        sqlite3_column_int64(s, 2)});
    }
    sqlite3_reset(s);
    const auto stop = Clock::now();
    if (rows.size() != std::size_t(kSearchEntries))
        fail("selected " + std::to_string(rows.size()) + " rows");
    report(secondsBetween(start, stop));
    return 0;
}

// The keys of the enabled rows, then one update per row in one transaction.
void disableRows(Database &db)
{
    const std::vector<std::int64_t> keys = db.keys("SELECT FileIndex FROM Kelvara WHERE FileEnable = True");
    sqlite3_stmt *disable = db.prepare("UPDATE Kelvara SET FileEnable = 0 WHERE FileIndex = ?");
    db.exec("BEGIN IMMEDIATE");
    for (const std::int64_t key : keys) {
        sqlite3_bind_int64(disable, 1, key);
        db.run(disable);
    }
    db.exec("COMMIT");
}

int reset(const Layout &at)
{
    copyDatabase(at.listed100kDatabase(), at.runDatabase());
    Database db(at.runDatabase());
    const auto start = Clock::now();
    disableRows(db);
    const auto stop = Clock::now();
    report(secondsBetween(start, stop));
    return 0;
}

// Per file: open, copy_file_range, close; then the rows disabled.
int copyLoop(const Layout &at)
{
    const std::string dir = at.smallDir();
    restoreModifyData(dir, kSmallFiles, smallName, kSmallTarget, kSmallReplacement);
    ::sync();
    copyDatabase(at.smallDatabase(), at.runDatabase());
    Database db(at.runDatabase());
    // The list, as the program holds it before the run.
    std::vector<std::string> names;
    {
        sqlite3_stmt *s = db.prepare("SELECT Namelot FROM Kelvara WHERE FileEnable = True");
        while (sqlite3_step(s) == SQLITE_ROW)
            names.emplace_back(static_cast<const char *>(sqlite3_column_blob(s, 0)),
                               std::size_t(sqlite3_column_bytes(s, 0)));
        sqlite3_reset(s);
    }

    const auto start = Clock::now();
    for (const std::string &name : names) {
        const std::string from = dir + '/' + name;
        const std::string to = dir + '/' + renamed(name, kSmallTarget, kSmallReplacement);
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
            fail("cannot copy " + from);
        ssize_t n;
        while ((n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0)) > 0) {
        }
        if (n < 0)
            fail("cannot copy " + from);
        ::close(in);
        ::close(out);
    }
    disableRows(db);
    const auto stop = Clock::now();
    report(secondsBetween(start, stop));
    restoreModifyData(dir, kSmallFiles, smallName, kSmallTarget, kSmallReplacement);
    return 0;
}

using NamePairs = std::vector<std::pair<std::string, std::string>>;

// Times `work(fd, names)` on the files of `dir`, given the directory's
// descriptor and each file's old and new name, with the files as the data
// set has them before and after.
template <typename Work> int timedOnNames(const std::string &dir, int count, std::string (*nameOf)(int),
                                          const std::string &target, const std::string &replacement, const Work &work)
{
    restoreModifyData(dir, count, nameOf, target, replacement);
    ::sync();
    NamePairs names;
    names.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        names.emplace_back(nameOf(i), renamed(nameOf(i), target, replacement));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open " + dir);

    const auto start = Clock::now();
    work(fd, names);
    const auto stop = Clock::now();
    report(secondsBetween(start, stop));
    ::close(fd);
    restoreModifyData(dir, count, nameOf, target, replacement);
    return 0;
}

// What a rename tool that keeps a crash-safe journal cannot do without: the
// old and new names written to a file on the same file system and flushed,
// renameat of every file within its directory, then syncfs, so that the new
// names are on the disk as the program's are when its run ends.
int journaledRename(const Layout &at, const std::string &dir, int count, std::string (*nameOf)(int),
                    const std::string &target, const std::string &replacement)
{
    return timedOnNames(dir, count, nameOf, target, replacement, [&](int fd, const NamePairs &names) {
        std::string journal;
        for (const auto &[from, to] : names) {
            journal += from;
            journal += '\0';
            journal += to;
            journal += '\n';
        }
        const int out = ::open(at.renameJournal().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || ::write(out, journal.data(), journal.size()) != ssize_t(journal.size()) || ::fdatasync(out) != 0)
            fail("cannot write " + at.renameJournal());
        ::close(out);
        for (const auto &[from, to] : names)
            if (::renameat(fd, from.c_str(), fd, to.c_str()) != 0)
                fail("cannot rename " + from);
        if (::syncfs(fd) != 0)
            fail("cannot sync " + dir);
    });
}

// The least a careful rename run costs, all on one thread and with nothing
// else: the directory's listing read into a hash table, each new name checked
// free in it; the plan (the names and the listing's inode numbers) written to
// the run's database in its write-ahead log and committed durably; each old
// file looked at (its inode against the listing's) and renamed with no
// replace; syncfs; then the list's rows disabled and the plan's end written
// in one commit that is not flushed. No window, no progress, no other
// thread: what any run that keeps such a journal and such a list must pay.
int carefulRename(const Layout &at, const std::string &dir, int count, std::string (*nameOf)(int),
                  const std::string &target, const std::string &replacement, const std::string &databaseTemplate)
{
    copyDatabase(databaseTemplate, at.runDatabase());
    Database db(at.runDatabase());
    // The log made and written since the open, as the program's run finds it.
    db.exec("PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS Plan(Part INTEGER PRIMARY KEY, Files INTEGER, "
            "Data BLOB); DELETE FROM Plan;");
    const std::vector<std::int64_t> keys = db.keys("SELECT FileIndex FROM Kelvara WHERE FileEnable = 1");
    if (keys.size() != std::size_t(count))
        fail("the list does not hold the files");
    sqlite3_stmt *clear = db.prepare("DELETE FROM Plan");
    sqlite3_stmt *part = db.prepare("INSERT INTO Plan(Part, Files, Data) VALUES(?, ?, ?)");
    sqlite3_stmt *disable = db.prepare("UPDATE Kelvara SET FileEnable = 0 WHERE FileIndex = ?");
    sqlite3_stmt *end = db.prepare("UPDATE Plan SET Files = -1 WHERE Part = 0");
    return timedOnNames(dir, count, nameOf, target, replacement, [&](int fd, const NamePairs &names) {
        std::unordered_map<std::string, ino_t> listed;
        listed.reserve(2 * names.size());
        DIR *d = ::fdopendir(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!d)
            fail("cannot list " + dir);
        while (const dirent *e = ::readdir(d))
            listed.emplace(e->d_name, e->d_ino);
        ::closedir(d);
        std::string plan;
        std::vector<ino_t> inodes;
        inodes.reserve(names.size());
        for (const auto &[from, to] : names) {
            const auto old = listed.find(from);
            if (old == listed.end() || listed.count(to) != 0)
                fail("cannot plan " + from);
            plan += from;
            plan += '\0';
            plan += to;
            plan += '\0';
            inodes.push_back(old->second);
        }
        db.exec("PRAGMA synchronous=FULL; BEGIN IMMEDIATE");
        db.run(clear);
        sqlite3_bind_int64(part, 1, 0);
        sqlite3_bind_int64(part, 2, count);
        sqlite3_bind_blob(part, 3, plan.data(), int(plan.size()), SQLITE_STATIC);
        db.run(part);
        sqlite3_bind_int64(part, 1, 1);
        sqlite3_bind_blob(part, 3, inodes.data(), int(inodes.size() * sizeof(ino_t)), SQLITE_STATIC);
        db.run(part);
        db.exec("COMMIT; PRAGMA synchronous=NORMAL");
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto &[from, to] = names[i];
            struct stat st;
            if (::fstatat(fd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != inodes[i])
                fail("not the listed file: " + from);
            if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) != 0)
                fail("cannot rename " + from);
        }
        if (::syncfs(fd) != 0)
            fail("cannot sync " + dir);
        db.exec("BEGIN IMMEDIATE");
        for (const std::int64_t key : keys) {
            sqlite3_bind_int64(disable, 1, key);
            db.run(disable);
        }
        db.run(end);
        db.exec("COMMIT");
    });
}

// The bare renames: renameat2 with no replace of every file, then syncfs;
// no look, no journal, no list. What the same files' renames cost the
// machine with nothing else, in the same minutes as the run.
int bareRenames(const std::string &dir, int count, std::string (*nameOf)(int), const std::string &target,
                const std::string &replacement)
{
    return timedOnNames(dir, count, nameOf, target, replacement, [dir](int fd, const NamePairs &names) {
        for (const auto &[from, to] : names)
            if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) != 0)
                fail("cannot rename " + from);
        if (::syncfs(fd) != 0)
            fail("cannot sync " + dir);
    });
}

// The least a rename in two halves costs: linkat of every file to its new
// name, syncfs, unlinkat of every old name; no look, no journal, no list.
int linkDeleteLoop(const std::string &dir, int count, std::string (*nameOf)(int), const std::string &target,
                   const std::string &replacement)
{
    return timedOnNames(dir, count, nameOf, target, replacement, [dir](int fd, const NamePairs &names) {
        for (const auto &[from, to] : names)
            if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0)
                fail("cannot link " + from);
        if (::syncfs(fd) != 0)
            fail("cannot sync " + dir);
        for (const auto &[from, to] : names)
            if (::unlinkat(fd, from.c_str(), 0) != 0)
                fail("cannot delete " + from);
    });
}

void clearDirectory(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    if (!dir)
        fail("cannot read " + path);
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string &name : names)
        ::unlink((path + '/' + name).c_str());
}

// `cp` of the large files, keeping mode and modification time as the
// program's copy does; with `moved`, then `sync` and the deletion of the 200
// files just copied: a move between two file systems, as much copying,
// flushing and deleting as a rename run does where no link can be made.
int cp(const Layout &at, bool moved)
{
    clearDirectory(at.largeCopyDir());
    ::sync();
    std::vector<std::string> args = {"cp", "--preserve=mode,timestamps"};
    for (int i = 0; i < kLargeFiles; ++i)
        args.push_back(at.largeDir() + '/' + largeName(i));
    args.push_back(at.largeCopyDir() + '/');

    const auto start = Clock::now();
    runCommand(args);
    if (moved) {
        runCommand({"sync"});
        for (int i = 0; i < kLargeFiles; ++i)
            ::unlink((at.largeCopyDir() + '/' + largeName(i)).c_str());
    }
    const auto stop = Clock::now();
    report(secondsBetween(start, stop));
    clearDirectory(at.largeCopyDir());
    return 0;
}

// A renamer users already have, which also checks every new name for a
// collision before it renames anything, on the small files, then `sync`.
int mmv(const Layout &at)
{
    const std::string dir = at.smallDir();
    return timedOnNames(dir, kSmallFiles, smallName, kSmallTarget, kSmallReplacement, [&](int, const NamePairs &) {
        runCommand({"mmv", "-r", kSmallTarget + "_*", kSmallReplacement + "_#1"}, dir);
        runCommand({"sync"});
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_baseline CASE ROOT\n");
        return 2;
    }
    const std::string which = argv[1];
    const Layout at{argv[2]};
    if (which == "search-none")
        return search(at, at.searchDir(), {}, kTargetNone, 0, false);
    if (which == "search-insert")
        return search(at, at.searchDir(), at.emptyDatabase(), kTargetAll, kSearchEntries + 2, true);
    if (which == "search-update")
        return search(at, at.searchDir(), at.rows100kDatabase(), kTargetAll, kSearchEntries + 2, true);
    if (which == "refresh")
        return select(at);
    if (which == "reset")
        return reset(at);
    if (which == "modify-small")
        return copyLoop(at);
    if (which == "modify-large")
        return cp(at, false);
    if (which == "modify-delete")
        return cp(at, true);
    if (which == "modify-rename")
        return journaledRename(at, at.largeDir(), kLargeFiles, largeName, kLargeTarget, kLargeReplacement);
    if (which == "modify-rename-many")
        return journaledRename(at, at.smallDir(), kSmallFiles, smallName, kSmallTarget, kSmallReplacement);
    if (which == "careful-rename")
        return carefulRename(at, at.largeDir(), kLargeFiles, largeName, kLargeTarget, kLargeReplacement,
                             at.largeDatabase());
    if (which == "link-delete-many")
        return linkDeleteLoop(at.smallDir(), kSmallFiles, smallName, kSmallTarget, kSmallReplacement);
    if (which == "peer-mmv")
        return mmv(at);
    if (which == "search-large")
        return search(at, at.hugeDir(), at.emptyDatabase(), kTargetAll, kHugeFiles + 2, true);
    if (which == "modify-rename-large")
        return journaledRename(at, at.hugeDir(), kHugeFiles, hugeName, kSmallTarget, kSmallReplacement);
    if (which == "bare-renames-large")
        return bareRenames(at.hugeDir(), kHugeFiles, hugeName, kSmallTarget, kSmallReplacement);
    std::fprintf(stderr, "bench_baseline: unknown case %s\n", which.c_str());
    return 2;
}
