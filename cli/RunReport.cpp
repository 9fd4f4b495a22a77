/*
 * Tells what an apply run came to, as text or as one JSON document, and gives each run outcome its
 * exit status and JSON word. reportRun wipes the progress line and takes the status from
 * exitStatusOf. The JSON rebuilds each row's result from the run journal through resultsOf, and
 * both forms carry the message that runMessage builds.
 */
#include "cli/RunReport.h"

#include "app/RunTexts.h"
#include "app/UndoTexts.h"
#include "cli/ExitStatus.h"
#include "ops/Modify.h"
#include "store/FileTable.h"
#include "store/RunJournal.h"

#include <map>
#include <vector>

namespace cli {

namespace {

using Outcome = ops::ModifyResult::Outcome;
using Journal = store::RunJournal;

// A run that ended short of finishing and left nothing made (stopped by its
// checks or its look, or taken back): every row not done, but the one it
// stopped at.
std::vector<const char *> nothingDone(const RunMade &made, const ops::ModifyResult &result)
{
    // Every row starts as not-done, and only the row whose key is failedRow becomes stop: three
    // rows failing at the second give not-done, stop, not-done.
    std::vector<const char *> results(made.rows.size(), "not-done");
    for (std::size_t i = 0; i < made.rows.size(); ++i)
        if (result.failedRow == made.rows.key(i))
            results[i] = "stop";
    return results;
}

// What became of each row, in the preview's words. A run that made
// something wrote its plan first, so the journal tells; one that made
// nothing needs no journal (which may still hold an earlier run). None when
// the journal holds another run (another program's, since).
std::optional<std::vector<const char *>> resultsOf(const Context &context, const RunMade &made,
                                                   const ops::ModifyResult &result, Journal::Run &run)
{
    // The journal is skipped only when the run did not finish, kept nothing made and left nothing
    // renamed; a run with any one of the three is read from the journal.
    if (result.outcome != Outcome::Finished && result.madeKept == 0 && result.leftRenamed == 0)
        return nothingDone(made, result);
    // Clears run before giving none: writeJson reads run.files for new names, so an empty run
    // sends every row to made.newName instead of to another run's names.
    const auto other = [&run] {
        run = {};
        return std::nullopt;
    };
    // The journal counts as this run's only when it reads valid, names the same folder and holds
    // one file per row; the old names are then matched row by row below.
    if (Journal(context.connection).read(run) != Journal::Status::Valid || run.directory != made.directory
        || run.files.size() != made.rows.size())
        return other();
    std::vector<const char *> results(run.files.size(), "not-done");
    // After a failed copy or a failed data write, each made file is told as made-only, however it
    // was made.
    const bool stopped = result.outcome == Outcome::CopyFailed || result.outcome == Outcome::DataFailed;
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        const Journal::File &file = run.files[i];
        if (file.oldName != made.rows.name(i))
            return other();
        // A cancelled run leaves every row not-done, but only after that row's old name has
        // matched, so a journal of another run still gives none.
        if (result.outcome == Outcome::Cancelled)
            continue;
        // The order decides: no method means not made (stop at the failed row); then a stopped run
        // outranks the method; then a kept old file; then a rename, or a link in a run that
        // deletes, counts as rename. Anything else made is a copy, such as a link without
        // deleteOld.
        if (!file.method)
            results[i] = result.failedRow == made.rows.key(i) ? "stop" : "not-done";
        else if (stopped)
            results[i] = "made-only";
        else if (file.oldFile == Journal::OldFile::Kept)
            results[i] = "copy-keeps-old";
        else if (*file.method == Journal::Method::Rename || (*file.method == Journal::Method::Link && run.deleteOld))
            results[i] = "rename";
        else
            results[i] = "copy";
    }
    return results;
}

void writeJson(const Context &context, const RunMade &made, const ops::ModifyResult &result, int status)
{
    Journal::Run run;
    const std::optional<std::vector<const char *>> results = resultsOf(context, made, result, run);
    JsonWriter json(context.io.out);
    json.beginObject();
    json.string("command", made.command);
    json.boolean("apply", true);
    json.boolean("delete", made.deleteOld);
    json.name("folder", made.directory, context.codePage);
    // Counts only the words actually given, in the map's alphabetical order, so the sum lists just
    // the words that occur; where results is none, the sum is empty and no row has a result.
    std::map<std::string, std::size_t> sum;
    json.beginArray("files");
    for (std::size_t i = 0; i < made.rows.size(); ++i) {
        json.beginObject();
        json.name("old", made.rows.name(i), context.codePage);
        const std::optional<std::string> fresh =
            i < run.files.size() ? std::optional(run.files[i].newName) : made.newName(i);
        if (fresh)
            json.name("new", *fresh, context.codePage);
        if (results) {
            json.string("result", (*results)[i]);
            ++sum[(*results)[i]];
        }
        if (result.failedRow == made.rows.key(i))
            json.number("error", result.code);
        json.endObject();
    }
    json.endArray();
    json.beginObject("sum");
    for (const auto &[key, count] : sum)
        json.number(key, count);
    json.endObject();
    json.string("outcome", outcomeKey(result));
    // A finished run reports its kept code, and any other run its failure code.
    json.number("error", result.outcome == Outcome::Finished ? result.keptCode : result.code);
    json.number("old_files_kept", std::size_t(result.oldFilesKept));
    json.string("message", runMessage(context, made, result).toStdString());
    json.number("exit_status", std::uint64_t(status));
    json.endObject();
    json.end();
}

} // namespace

QString runMessage(const Context &context, const RunMade &made, const ops::ModifyResult &result)
{
    QString message;
    switch (result.outcome) {
    case Outcome::NothingListed:
        // An empty listing has no message at all, so the text form then prints nothing.
        return {};
    case Outcome::Finished:
        message = runtexts::finishedText();
        break;
    case Outcome::Cancelled:
        message = runtexts::cancelledText();
        break;
    default:
        message = runtexts::runStopMessage(result, context.codePage);
        break;
    }
    message =
        undotexts::afterFirstLine(message, undotexts::folderLines(made.directory, made.rows.size(), context.codePage));
    if (result.outcome == Outcome::Finished && result.oldFilesKept > 0)
        message += QLatin1Char('\n') + runtexts::keptOldText(result, context.codePage);
    return message;
}

int reportRun(Context &context, const RunMade &made, const ops::ModifyResult &result)
{
    context.progress.clear();
    const int status = exitStatusOf(result);
    if (context.options.json) {
        writeJson(context, made, result, status);
        return status;
    }
    const QString message = runMessage(context, made, result);
    if (message.isEmpty())
        return status;
    // A finished run's message goes to out, and any other run's goes to err.
    say(result.outcome == Outcome::Finished ? context.io.out : context.io.err, message, context.codePage);
    return status;
}

int exitStatusOf(const ops::ModifyResult &result)
{
    // Each outcome has one status; a value outside the named outcomes falls through to Stopped at
    // the end.
    switch (result.outcome) {
    case Outcome::Finished:
    case Outcome::NothingListed:
        return Ok;
    case Outcome::EmptyTarget:
    case Outcome::EmptyReplacement:
        return Usage;
    case Outcome::Cancelled:
        return Cancelled;
    case Outcome::JournalBusy:
    case Outcome::Unfinished:
        return LeftAlone;
    case Outcome::DataFailed:
        return DatabaseError;
    case Outcome::UnknownDirectory:
    case Outcome::CopyFailed:
        return Stopped;
    }
    return Stopped;
}

const char *outcomeKey(const ops::ModifyResult &result)
{
    switch (result.outcome) {
    case Outcome::EmptyTarget:
        return "empty-target";
    case Outcome::EmptyReplacement:
        return "empty-replacement";
    case Outcome::UnknownDirectory:
        return "unknown-directory";
    case Outcome::NothingListed:
        return "nothing-listed";
    case Outcome::CopyFailed:
        return "stopped";
    case Outcome::Cancelled:
        return "cancelled";
    case Outcome::JournalBusy:
        return "journal-busy";
    case Outcome::Unfinished:
        return "unfinished";
    case Outcome::DataFailed:
        return "data-failed";
    case Outcome::Finished:
        return "finished";
    }
    return "unknown";
}

} // namespace cli
