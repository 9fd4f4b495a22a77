/*
 * Carries out the undo and redo commands. Each first asks the ops layer what stands to be done:
 * the last undoable run, or the files the last undo gave back. When nothing stands, busyElsewhere
 * tells a run that another program holds unfinished apart from there being nothing to do. Without
 * --apply, tellPlanned says what would happen and exits Ok. With it, undo goes through tellUndone,
 * which turns the UndoResult into a message and an exit status, and redo hands its result to
 * reportRun. Each report is either one JSON document on stdout or plain text, written after the
 * progress line is cleared.
 */
#include "app/RunTexts.h"
#include "app/UndoTexts.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "cli/RunReport.h"
#include "ops/Modify.h"
#include "ops/Undo.h"
#include "store/FileTable.h"
#include "store/RunJournal.h"

namespace cli {

namespace {

// Maps each reason a file was kept to the stable word that the JSON kept array carries in its
// result field; a value outside the enum falls through the switch to "unknown".
const char *whyKey(ops::KeptFile::Why why)
{
    using Why = ops::KeptFile::Why;
    switch (why) {
    case Why::Changed:
        return "changed";
    case Why::NameTaken:
        return "name-taken";
    case Why::Differs:
        return "differs";
    case Why::Refused:
        return "refused";
    case Why::Gone:
        return "gone";
    }
    return "unknown";
}

// The stable JSON word for an undo's outcome, with "unknown" for any value the switch does not
// list.
const char *undoOutcomeKey(ops::UndoResult::Outcome outcome)
{
    using Outcome = ops::UndoResult::Outcome;
    switch (outcome) {
    case Outcome::NothingToUndo:
        return "nothing-to-undo";
    case Outcome::Damaged:
        return "damaged";
    case Outcome::Undone:
        return "undone";
    case Outcome::FolderReplaced:
        return "folder-replaced";
    }
    return "unknown";
}

// What undo or redo would do, or did not find to do, as text or JSON.
int tellPlanned(Context &context, const char *command, const char *outcome, const QString &message,
                const std::string &directory, const store::filetable::Rows *rows)
{
    // The progress line is cleared first so the report does not share a terminal line with it.
    context.progress.clear();
    const platform::CodePage &codePage = context.codePage;
    if (context.options.json) {
        JsonWriter json(context.io.out);
        json.beginObject();
        json.string("command", command);
        json.boolean("apply", false);
        // An empty directory means no folder is known, as when there is nothing to undo, so the
        // field is left out rather than written empty.
        if (!directory.empty())
            json.name("folder", directory, codePage);
        if (rows) {
            json.beginArray("files");
            for (std::size_t i = 0; i < rows->size(); ++i) {
                json.beginObject();
                json.name("old", rows->name(i), codePage);
                json.endObject();
            }
            json.endArray();
        }
        json.string("outcome", outcome);
        json.string("message", message.toStdString());
        // A dry run exits Ok even when it would undo or redo; the outcome word tells which case
        // stands.
        json.number("exit_status", Ok);
        json.endObject();
        json.end();
        return Ok;
    }
    if (!message.isEmpty())
        say(context.io.out, message, codePage);
    // In text, the names are written as the raw bytes they have on disk, one per line, without
    // decoding through the code page.
    if (rows)
        for (std::size_t i = 0; i < rows->size(); ++i)
            context.io.out << rows->name(i) << '\n';
    return Ok;
}

int tellUndone(Context &context, const ops::UndoResult &result, const std::optional<ops::UndoableRun> &run,
               const store::filetable::Rows &restored)
{
    using Outcome = ops::UndoResult::Outcome;
    context.progress.clear();
    const platform::CodePage &codePage = context.codePage;
    QString message;
    int status = Ok;
    switch (result.outcome) {
    case Outcome::NothingToUndo:
        break;
    case Outcome::Damaged:
        message = undotexts::damagedText();
        status = Stopped;
        break;
    case Outcome::FolderReplaced:
        // The folder's path is decoded through the code page and put on its own line under the
        // replaced text.
        message = undotexts::replacedText() + QLatin1Char('\n') + codePage.toUnicode(result.origin.directory);
        status = LeftAlone;
        break;
    case Outcome::Undone:
        message = undotexts::undone(result.kept, result.keptFiles, result.restoredFiles,
                                    run ? run->directory : result.origin.directory, run ? run->files : 0, codePage);
        // Any file the undo could not take back makes the exit Stopped: 10 restored and 2 kept
        // exits 1.
        status = result.kept > 0 ? Stopped : Ok;
        break;
    }
    if (context.options.json) {
        JsonWriter json(context.io.out);
        json.beginObject();
        json.string("command", "undo");
        json.boolean("apply", true);
        if (!result.origin.directory.empty())
            json.name("folder", result.origin.directory, codePage);
        json.beginArray("files");
        for (std::size_t i = 0; i < restored.size(); ++i) {
            json.beginObject();
            json.name("old", restored.name(i), codePage);
            json.string("result", "restored");
            json.endObject();
        }
        json.endArray();
        json.beginArray("kept");
        for (const ops::KeptFile &file : result.keptFiles) {
            json.beginObject();
            json.name("old", file.oldName, codePage);
            json.name("new", file.newName, codePage);
            json.string("result", whyKey(file.why));
            json.number("error", file.code);
            json.endObject();
        }
        json.endArray();
        json.beginObject("sum");
        json.number("restored", result.restoredFiles);
        json.number("kept", result.kept);
        json.endObject();
        json.string("outcome", undoOutcomeKey(result.outcome));
        json.string("message", message.toStdString());
        // The same status that is returned below, so a program reading the JSON sees what the
        // shell sees.
        json.number("exit_status", std::uint64_t(status));
        json.endObject();
        json.end();
        return status;
    }
    if (!message.isEmpty())
        say(status == Ok ? context.io.out : context.io.err, message, codePage);
    return status;
}

// Nothing to undo or redo because another program is at work on a run (the
// call's recovery ends any other): said as the window's run says it, with the
// status of a run left alone. None when no run stands unfinished.
std::optional<int> busyElsewhere(Context &context, const char *command)
{
    store::RunJournal::Run run;
    // Only a journal that reads as valid and whose phase is unfinished counts as busy; an
    // unreadable journal or a finished run gives none, and the caller goes on to report nothing to
    // do.
    if (store::RunJournal(context.connection).read(run) != store::RunJournal::Status::Valid
        || !store::runjournal::isUnfinished(run.phase))
        return std::nullopt;
    context.progress.clear();
    const QString message = runtexts::runStopText({ops::ModifyResult::Outcome::JournalBusy});
    if (context.options.json) {
        JsonWriter json(context.io.out);
        json.beginObject();
        json.string("command", command);
        // Echoes the call's own flag, because this is reached both with and without --apply.
        json.boolean("apply", context.options.apply);
        json.string("outcome", "journal-busy");
        json.string("message", message.toStdString());
        json.number("exit_status", LeftAlone);
        json.endObject();
        json.end();
    } else {
        say(context.io.err, message, context.codePage);
    }
    return LeftAlone;
}

} // namespace

int undoRun(Context &context)
{
    // Read before undoLastRun, so that both the dry run and tellUndone can name the run's folder
    // and files.
    const std::optional<ops::UndoableRun> run = ops::undoableRun(context.connection);
    // With no undoable run, a busy journal is reported as such; otherwise this falls through, and
    // with --apply undoLastRun still runs and its outcome is reported.
    if (!run)
        if (const std::optional<int> status = busyElsewhere(context, "undo"))
            return *status;
    if (!context.options.apply) {
        if (!run)
            return tellPlanned(context, "undo", "nothing-to-undo", {}, {}, nullptr);
        // The window's question before such an undo, without the asking.
        return tellPlanned(context, "undo", "would-undo", undotexts::question(*run, context.codePage), run->directory,
                           nullptr);
    }
    store::filetable::RowValues restored;
    context.progress.startPhase(undotexts::undoingCaption());
    // writeApart collects the names the undo gives back into restored, which tellUndone lists as
    // the files array.
    const ops::UndoResult result = ops::undoLastRun(context.connection, ops::writeApart(restored), &context.progress);
    return tellUndone(context, result, run, restored);
}

int redoRun(Context &context)
{
    // The files the last undo gave back, as that undo listed them.
    store::filetable::RowValues rows;
    const std::optional<ops::ListOrigin> origin = ops::lastUndoList(context.connection, ops::writeApart(rows));
    // An undo whose list is empty is treated like no undo at all.
    if (!origin || rows.empty()) {
        if (const std::optional<int> status = busyElsewhere(context, "redo"))
            return *status;
        return tellPlanned(context, "redo", "nothing-to-redo", {}, {}, nullptr);
    }
    if (!context.options.apply) {
        const QString message =
            undotexts::folderLines(origin->directory, rows.size(), context.codePage).join(QLatin1Char('\n'));
        return tellPlanned(context, "redo", "would-redo", message, origin->directory, &rows);
    }
    context.progress.startPhase(runtexts::modifyingCaption());
    const ops::ModifyResult result =
        ops::redoLastRun(context.connection, rows, *origin, context.codePage, &context.progress);
    // The redo's own journal says whether its old files went, as the run's did.
    store::RunJournal::Run run;
    store::RunJournal(context.connection).read(run);
    const RunMade made{"redo", origin->directory, rows, run.deleteOld,
                       [](std::size_t) -> std::optional<std::string> { return std::nullopt; }};
    return reportRun(context, made, result);
}

} // namespace cli
