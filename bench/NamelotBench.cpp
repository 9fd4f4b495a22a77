// The program's side of every case: each run drives the code the handlers
// call (ops, store, and the main window under the offscreen platform), times
// the part named by the case and prints one line (see BenchCommon.h).
//
//   bench_namelot prepare ROOT     makes the data set under ROOT
//   bench_namelot prepare-large ROOT   adds the million empty files and their list
//   bench_namelot CASE ROOT        runs one case once

#include "BenchCommon.h"
#include "PaintWatch.h"

#include "app/Application.h"
#include "app/DBGrid.h"
#include "app/MainForm.h"
#include "app/PreviewWindow.h"
#include "app/Messages.h"
#include "app/ProgressWindow.h"
#include "app/RunTexts.h"
#include "ops/ListOrigin.h"
#include "ops/Modify.h"
#include "ops/ModifyPlan.h"
#include "ops/Preview.h"
#include "ops/Reset.h"
#include "ops/RunJournalKeeper.h"
#include "ops/Search.h"
#include "platform/CodePage.h"
#include "platform/FaultHook.h"
#include "platform/Directory.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"
#include "store/Schema.h"
#include "store/ShareDM.h"
#include "store/Statement.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QTableView>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace bench;

const QString listSql = QStringLiteral("Select * From Kelvara Where FileEnable = True");
const QString openFailed = QStringLiteral("数据库打开失败");

// A message box during a run means the case did not do what it measures.
class FailOnMessage : public Messages {
public:
    void showMessage(const QString &text) override { fail("unexpected message: " + text.toStdString()); }
    void showError(const QString &text) override { fail("unexpected error: " + text.toStdString()); }
};

QString qpath(const std::string &path)
{
    return QString::fromLocal8Bit(path.c_str());
}

const platform::CodePage &utf8()
{
    static const platform::CodePage codePage = platform::CodePage::byName("UTF-8");
    return codePage;
}

// Direct SQL on a database file, around the code under test.
class RawDatabase {
public:
    explicit RawDatabase(const std::string &path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("cannot open " + path);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDatabase() { sqlite3_close(db_); }

    void exec(const char *sql)
    {
        char *err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK)
            fail(std::string(sql) + ": " + (err ? err : "?"));
    }

    void addRows(int count, std::string (*nameOf)(int), bool enabled)
    {
        exec("BEGIN");
        try {
            store::Statement insert(db_, "INSERT INTO Kelvara(Namelot, FileEnable) VALUES(?, ?)");
            for (int i = 0; i < count; ++i) {
                insert.bindBlob(1, QByteArray::fromStdString(nameOf(i)));
                insert.bindInt64(2, enabled ? 1 : 0);
                insert.run();
                insert.reset();
            }
        } catch (const store::DataError &e) {
            fail(std::string("insert failed: ") + e.what());
        }
        exec("COMMIT");
    }

private:
    sqlite3 *db_ = nullptr;
};

void makeDirectory(const std::string &path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        fail("cannot make " + path);
}

void writeFile(const std::string &path, const char *data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot make " + path);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            fail("cannot write " + path);
        done += std::size_t(n);
    }
    ::close(fd);
}

void makeEmptyDatabase(const Layout &at)
{
    try {
        store::createEmptyDatabase(qpath(at.emptyDatabase()));
    } catch (...) {
        fail("cannot make " + at.emptyDatabase());
    }
}

int prepare(const Layout &at)
{
    for (const std::string &dir :
         {at.searchDir(), at.largeDir(), at.largeCopyDir(), at.smallDir(), at.runDir(), at.spareDir()})
        makeDirectory(dir);

    for (int i = 0; i < kSearchEntries; ++i)
        writeFile(at.searchDir() + '/' + searchName(i), nullptr, 0);

    // Content that no file system can share or compress away.
    std::vector<char> content(static_cast<std::size_t>(kLargeFileSize));
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < kLargeFiles; ++i) {
        for (std::size_t k = 0; k + 8 <= content.size(); k += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(content.data() + k, &x, 8);
        }
        writeFile(at.largeDir() + '/' + largeName(i), content.data(), content.size());
    }
    for (int i = 0; i < kSmallFiles; ++i)
        writeFile(at.smallDir() + '/' + smallName(i), content.data() + i % 4096, std::size_t(kSmallFileSize));

    makeEmptyDatabase(at);
    const auto fill = [&](const std::string &path, int count, std::string (*nameOf)(int), bool enabled) {
        copyDatabase(at.emptyDatabase(), path);
        RawDatabase(path).addRows(count, nameOf, enabled);
    };
    fill(at.rows100kDatabase(), kSearchEntries, searchName, false);
    fill(at.listed100kDatabase(), kSearchEntries, searchName, true);
    fill(at.largeDatabase(), kLargeFiles, largeName, true);
    fill(at.smallDatabase(), kSmallFiles, smallName, true);
    ::sync();
    return 0;
}

// A directory of a million empty files and the list of them all, as a search
// leaves it. Made once: a second call finds them.
int prepareLarge(const Layout &at)
{
    if (::access(at.hugeDatabase().c_str(), F_OK) == 0)
        return 0;
    makeDirectory(at.runDir());
    makeDirectory(at.hugeDir());
    if (::access(at.emptyDatabase().c_str(), F_OK) != 0)
        makeEmptyDatabase(at);
    for (int i = 0; i < kHugeFiles; ++i)
        writeFile(at.hugeDir() + '/' + hugeName(i), nullptr, 0);
    const std::string making = at.hugeDatabase() + ".making";
    copyDatabase(at.emptyDatabase(), making);
    RawDatabase(making).addRows(kHugeFiles, hugeName, true);
    if (::rename(making.c_str(), at.hugeDatabase().c_str()) != 0)
        fail("cannot make " + at.hugeDatabase());
    ::sync();
    return 0;
}

// The store as the window's handlers have it once the program runs: the
// connection open since start-up.
struct Store {
    explicit Store(const std::string &path) : connection(qpath(path))
    {
        try {
            connection.ensureOpen();
        } catch (...) {
            fail("cannot open " + path);
        }
    }
    store::Connection connection;
    store::Dataset scratch{QStringLiteral("ADOQueryTemp"), &connection};
    store::Dataset list{QStringLiteral("ADOQuery1"), &connection};
};

int search(const Layout &at, const std::string &directory, const std::string &databaseTemplate,
           const std::string &target, int expected)
{
    copyDatabase(databaseTemplate, at.runDatabase());
    Store s(at.runDatabase());
    // Told of every entry as the window's search is: what showing the
    // progress costs is part of the figure.
    ProgressWindow progress(runtexts::searchingCaption(), utf8(), nullptr);
    const auto start = Clock::now();
    const ops::SearchResult result =
        progress.run([&] { return ops::searchFiles(s.scratch, directory, target, utf8(), &progress.progress()); });
    const auto stop = Clock::now();
    if (result.outcome != ops::SearchResult::Outcome::Listed || result.listed != expected)
        fail("the search listed " + std::to_string(result.listed) + " names");
    report(secondsBetween(start, stop));
    return 0;
}

int reset(const Layout &at)
{
    copyDatabase(at.listed100kDatabase(), at.runDatabase());
    Store s(at.runDatabase());
    const auto start = Clock::now();
    ops::disableEnabledRows(s.scratch);
    const auto stop = Clock::now();
    if (s.scratch.recordCount() != kSearchEntries)
        fail("the reset walked " + std::to_string(s.scratch.recordCount()) + " rows");
    report(secondsBetween(start, stop));
    return 0;
}

// Shows `window` and returns once its first paint has completed: the paint
// runs inside the event processing that delivered it.
void showAndWaitForPaint(QWidget *window, QWidget *watched)
{
    PaintWatch watch(watched);
    window->show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The window as the program makes it, bound to its store, shown once (its
// start-up reset ran), then hidden, with every row of the table enabled as a
// search leaves them.
struct Window {
    Window(const Layout &at, const std::string &databaseTemplate)
    {
        copyDatabase(databaseTemplate, at.runDatabase());
        // The store's module finds Namelot.mdb in the working directory, as
        // the program does.
        if (::chdir(at.runDir().c_str()) != 0)
            fail("cannot enter " + at.runDir());
        form = std::make_unique<TFormMain>(utf8());
        modules = std::make_unique<TShareDataModule>();
        form->setDataModule(*modules);
        showAndWaitForPaint(form.get(), form->DBGridEh1->viewport());
        form->hide();
        QCoreApplication::processEvents();
        RawDatabase db(at.runDatabase());
        db.exec("UPDATE Kelvara SET FileEnable = 1");
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ~Window()
    {
        form.reset();
        modules.reset();
    }
    int listed() const { return form->DBGridEh1->model()->rowCount(); }

    std::unique_ptr<TFormMain> form;
    std::unique_ptr<TShareDataModule> modules;
};

int refresh(const Layout &at)
{
    Window w(at, at.rows100kDatabase());
    showAndWaitForPaint(w.form.get(), w.form->DBGridEh1->viewport());
    const auto start = Clock::now();
    w.form->RefreshFileList();
    const auto stop = Clock::now();
    if (w.form->ADOQuery1->recordCount() != kSearchEntries || w.listed() != kSearchEntries)
        fail("the list holds " + std::to_string(w.listed()) + " rows");
    report(secondsBetween(start, stop));
    return 0;
}

int paint(const Layout &at)
{
    Window w(at, at.rows100kDatabase());
    w.form->RefreshFileList();
    if (w.listed() != kSearchEntries)
        fail("the list holds " + std::to_string(w.listed()) + " rows");
    const auto start = Clock::now();
    showAndWaitForPaint(w.form.get(), w.form->DBGridEh1->viewport());
    const auto stop = Clock::now();
    report(secondsBetween(start, stop));
    return 0;
}

// One modify case: the files, their list and what the run is asked to do.
struct ModifyCase {
    std::string directory;
    std::string databaseTemplate;
    int count;
    std::string (*nameOf)(int);
    std::string target;
    std::string replacement;
    bool deleteOld;
    // What the fault seam refuses: the no-replace rename, as on a file
    // system without one (the ticked run links, then deletes), or that and
    // every link, as if the new name were on another file system, as on a
    // memory card (the ticked run copies, then deletes).
    enum class Refused { Nothing, Renames, RenamesAndLinks };
    Refused refused = Refused::Nothing;
};

struct Refuse : platform::FaultHook {
    bool links = false;
    bool renameNoReplace() override { return false; }
    std::error_code beforeLink(const std::string &, const std::string &) override
    {
        return links ? std::error_code(EXDEV, std::generic_category()) : std::error_code();
    }
};

// The window as the button finds it: its list of the case's files, shown,
// on a database written since it was opened.
std::unique_ptr<Window> listedWindow(const Layout &at, const ModifyCase &c)
{
    restoreModifyData(c.directory, c.count, c.nameOf, c.target, c.replacement);
    ::sync();
    auto w = std::make_unique<Window>(at, c.databaseTemplate);
    // The search that made the list left its last rows in the write-ahead
    // log: the run's first write goes on after them, with no new log to
    // start and flush. (A row written back as it was changes no page: one
    // row is changed and put back within the transaction.)
    RawDatabase(at.runDatabase())
        .exec("BEGIN; UPDATE Kelvara SET FileEnable = 0 WHERE FileIndex = (SELECT min(FileIndex) FROM Kelvara);"
              "UPDATE Kelvara SET FileEnable = 1 WHERE FileIndex = (SELECT min(FileIndex) FROM Kelvara); COMMIT");
    // The list as the search left it, before the button is pressed.
    w->form->RefreshFileList();
    showAndWaitForPaint(w->form.get(), w->form->DBGridEh1->viewport());
    if (w->listed() != c.count)
        fail("the list does not hold the files");
    return w;
}

// The modify run as the button runs it: on the window's list, on a thread of
// its own, the window's event loop going on meanwhile.
int modify(const Layout &at, const ModifyCase &c)
{
    const std::unique_ptr<Window> w = listedWindow(at, c);
    // The run keeps its journal, as the window's run does.
    ops::RunJournalKeeper journal(*w->form->ADOQuery1->connection());
    Refuse refuse;
    refuse.links = c.refused == ModifyCase::Refused::RenamesAndLinks;
    if (c.refused != ModifyCase::Refused::Nothing)
        platform::setFaultHook(&refuse);
    // The window's database was just written on the same file system: the
    // run's flush must not pay for it, as the baseline's does not.
    ::sync();
    // And shows its progress over the window, as the window's run does.
    ProgressWindow progress(runtexts::modifyingCaption(), utf8(), w->form.get());
    const auto start = Clock::now();
    const ops::ModifyResult result = progress.run([&] {
        return ops::modifyFiles(*w->modules->ADOConnection1, store::filetable::rowsOf(*w->form->ADOQuery1), c.directory,
                                c.target, c.replacement, c.deleteOld, utf8(), &journal, &progress.progress());
    });
    const auto stop = Clock::now();
    platform::setFaultHook(nullptr);
    if (result.outcome != ops::ModifyResult::Outcome::Finished || result.oldFilesKept != 0)
        fail("the modify run stopped with code " + std::to_string(result.code) + ", "
             + std::to_string(result.oldFilesKept) + " old files kept");
    report(secondsBetween(start, stop));
    restoreModifyData(c.directory, c.count, c.nameOf, c.target, c.replacement);
    return 0;
}

// What the window holds for the case's list alone, with no run: the peak
// size a run's own is set against.
int listOnly(const Layout &at, const ModifyCase &c)
{
    const auto start = Clock::now();
    const std::unique_ptr<Window> w = listedWindow(at, c);
    const auto stop = Clock::now();
    report(secondsBetween(start, stop));
    return 0;
}

// The preview of a run with the box ticked over the 100,000 small files, as
// Ctrl+P makes it: the run's checks, plan and look, the look at every old
// file, and the window until its table's first paint. Against (`plan`) the
// run's own plan and look, which it makes before its first file, and a plain
// `fstatat` of every old file one after another: the least a preview that
// looks at each file costs on one thread.
int preview(const Layout &at, bool planOnly)
{
    restoreModifyData(at.smallDir(), kSmallFiles, smallName, kSmallTarget, kSmallReplacement);
    Window w(at, at.smallDatabase());
    w.form->RefreshFileList();
    showAndWaitForPaint(w.form.get(), w.form->DBGridEh1->viewport());
    if (w.listed() != kSmallFiles)
        fail("the list does not hold the files");
    const store::filetable::ListedRows rows = store::filetable::rowsOf(*w.form->ADOQuery1);
    const ops::ListOrigin origin{at.smallDir(), ops::fingerprintOf(rows)};
    const auto start = Clock::now();
    if (planOnly) {
        // The least a preview must do: the run's plan and look, then a plain
        // look at every old file, one after another on this thread.
        ops::ModifyPlan plan(rows, at.smallDir(), kSmallTarget, kSmallReplacement, utf8());
        platform::Directory directory;
        if (plan.checkBeforeMaking(at.smallDir(), true, directory))
            fail("the plan stops");
        struct stat st;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (::fstatat(directory.fd(), rows.name(i).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                fail("an old file is missing");
    } else {
        ops::Preview foretold(rows, origin, kSmallTarget, kSmallReplacement, true, utf8());
        PreviewWindow window(foretold, utf8(), w.form.get());
        showAndWaitForPaint(&window, window.PreviewTable->viewport());
        if (foretold.stopRow() || window.PreviewTable->model()->rowCount() != kSmallFiles)
            fail("the preview does not foretell a finished run");
    }
    const auto stop = Clock::now();
    report(secondsBetween(start, stop));
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_namelot prepare|CASE ROOT\n");
    return 2;
}

} // namespace

// A screen reader reading the seven parts of the progress window (the
// window, its caption, count, name, bar, time and "取消"), one question a
// part, as an accessibility client asks them: each reaches the window's
// thread as a request through its event loop and is answered there. With
// `during`, while a run of the 100,000 small files copies them; else with
// the window shown and no work. Reports the median time of five walks.
int walk(const Layout &at, const ModifyCase &c, bool during)
{
    const std::unique_ptr<Window> w = listedWindow(at, c);
    ops::RunJournalKeeper journal(*w->form->ADOQuery1->connection());
    ProgressWindow progress(runtexts::modifyingCaption(), utf8(), w->form.get());
    const std::vector<QWidget *> parts = {&progress,    progress.CaptionLabel, progress.CountLabel,  progress.NameLabel,
                                          progress.Bar, progress.TimeLabel,    progress.CancelButton};
    std::vector<double> walks;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        // Once the window shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            for (QWidget *part : parts) {
                QString answer;
                QMetaObject::invokeMethod(
                    &progress,
                    [&] {
                        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(part);
                        answer = iface->text(QAccessible::Name) + iface->text(QAccessible::Value);
                    },
                    Qt::BlockingQueuedConnection);
                if (answer.isEmpty() && part != static_cast<QWidget *>(progress.TimeLabel))
                    fail("a part of the progress window has no name");
            }
            walks.push_back(secondsBetween(start, Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        done = true;
    });
    bool runEndedFirst = false;
    if (during) {
        progress.run([&] {
            ops::modifyFiles(*w->modules->ADOConnection1, store::filetable::rowsOf(*w->form->ADOQuery1), c.directory,
                             c.target, c.replacement, c.deleteOld, utf8(), &journal, &progress.progress());
        });
        runEndedFirst = !done;
    } else {
        progress.show();
    }
    // The reader's questions are answered until it has its walks.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    check.start(10);
    loop.exec();
    reader.join();
    if (runEndedFirst)
        fail("the run ended before the walks did");
    std::sort(walks.begin(), walks.end());
    report(walks[walks.size() / 2]);
    restoreModifyData(c.directory, c.count, c.nameOf, c.target, c.replacement);
    return 0;
}

// The command as a whole process, as a script runs it: `namelot-cli rename
// --apply --delete` over the 100,000 small files, on a fresh copy of the
// empty database (its journal and the durable flush of the renames are its
// own, as mmv's sync is the baseline's).
int cliRenameMany(const Layout &at)
{
    restoreModifyData(at.smallDir(), kSmallFiles, smallName, kSmallTarget, kSmallReplacement);
    copyDatabase(at.emptyDatabase(), at.runDatabase());
    ::sync();
    const auto start = Clock::now();
    runCommand({NAMELOT_CLI, "rename", "--apply", "--delete", "--database", at.runDatabase(), at.smallDir(),
                kSmallTarget, kSmallReplacement},
               {}, true);
    const auto stop = Clock::now();
    if (::access((at.smallDir() + '/' + renamed(smallName(0), kSmallTarget, kSmallReplacement)).c_str(), F_OK) != 0)
        fail("the command renamed nothing");
    report(secondsBetween(start, stop));
    restoreModifyData(at.smallDir(), kSmallFiles, smallName, kSmallTarget, kSmallReplacement);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    const std::string which = argv[1];
    const Layout at{argv[2]};
    FailOnMessage messages;
    setMessages(&messages);
    showFailureNoticesAsMessages();

    if (which == "prepare")
        return prepare(at);
    if (which == "prepare-large")
        return prepareLarge(at);
    if (which == "reset")
        return reset(at);
    if (which == "cli-rename-many")
        return cliRenameMany(at);

    // The rest show a window, or the progress window over none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    Q_INIT_RESOURCE(namelot);
    if (which == "search-none")
        return search(at, at.searchDir(), at.emptyDatabase(), kTargetNone, 0);
    if (which == "search-insert")
        return search(at, at.searchDir(), at.emptyDatabase(), kTargetAll, kSearchEntries + 2); // with "." and ".."
    if (which == "search-update")
        return search(at, at.searchDir(), at.rows100kDatabase(), kTargetAll, kSearchEntries + 2);
    if (which == "search-large")
        return search(at, at.hugeDir(), at.emptyDatabase(), kTargetAll, kHugeFiles + 2);
    if (which == "refresh")
        return refresh(at);
    if (which == "paint")
        return paint(at);

    const ModifyCase large{at.largeDir(), at.largeDatabase(), kLargeFiles, largeName,
                           kLargeTarget,  kLargeReplacement,  false};
    const ModifyCase small{at.smallDir(), at.smallDatabase(), kSmallFiles, smallName,
                           kSmallTarget,  kSmallReplacement,  false};
    const ModifyCase huge{at.hugeDir(), at.hugeDatabase(), kHugeFiles, hugeName, kSmallTarget, kSmallReplacement, true};
    const auto ticked = [](ModifyCase c) {
        c.deleteOld = true;
        return c;
    };
    if (which == "preview" || which == "plan")
        return preview(at, which == "plan");
    if (which == "modify-large")
        return modify(at, large);
    if (which == "modify-small")
        return modify(at, small);
    if (which == "walk-during-run" || which == "walk-idle")
        return walk(at, small, which == "walk-during-run");
    // With the box ticked the run is a rename.
    if (which == "modify-rename")
        return modify(at, ticked(large));
    if (which == "modify-rename-many")
        return modify(at, ticked(small));
    if (which == "modify-rename-link-path") {
        ModifyCase c = ticked(small);
        c.refused = ModifyCase::Refused::Renames;
        return modify(at, c);
    }
    if (which == "modify-rename-large")
        return modify(at, huge);
    if (which == "list-large")
        return listOnly(at, huge);
    if (which == "modify-delete") {
        ModifyCase c = ticked(large);
        c.refused = ModifyCase::Refused::RenamesAndLinks;
        return modify(at, c);
    }
    return usage();
}
