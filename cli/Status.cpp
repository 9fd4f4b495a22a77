/*
 * Shows what the run journal holds, as text or as JSON: whether it is empty, damaged or valid, and
 * for a valid journal its phase, owner, folder and files. Each journal enum and the owner's state
 * become fixed words through small switches that both forms share. Every path exits Ok whatever
 * the journal holds, so an empty or damaged journal is reported rather than failed on.
 */
#include "app/UndoTexts.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "ops/Undo.h"
#include "platform/ProcessOwner.h"
#include "store/Connection.h"
#include "store/RunJournal.h"

#include <QFile>

namespace cli {

namespace {

using Journal = store::RunJournal;
using Phase = Journal::Phase;

const char *phaseKey(Phase phase)
{
    switch (phase) {
    case Phase::None:
        return "none";
    // Phases are told by what comes next: Planned reads as making, and CopiesMade reads as
    // deleting.
    case Phase::Planned:
        return "making";
    case Phase::CopiesMade:
        return "deleting";
    case Phase::Stopped:
        return "stopped";
    case Phase::DeletesDone:
        return "deletes-done";
    case Phase::Finished:
        return "finished";
    case Phase::Undoing:
        return "undoing";
    case Phase::Undone:
        return "undone";
    case Phase::PartlyUndone:
        return "partly-undone";
    }
    return "unknown";
}

const char *ownerKey(const std::string &owner)
{
    // The owner string is judged by platform::ownerState, which gives its process's state.
    switch (platform::ownerState(owner)) {
    case platform::OwnerState::ThisProcess:
        return "this-process";
    case platform::OwnerState::Alive:
        return "running";
    case platform::OwnerState::Dead:
        return "ended";
    case platform::OwnerState::Unknown:
        return "unknown";
    }
    return "unknown";
}

const char *methodKey(const std::optional<Journal::Method> &method)
{
    // No method means the file was not made.
    if (!method)
        return "none";
    switch (*method) {
    case Journal::Method::Link:
        return "link";
    case Journal::Method::Copy:
        return "copy";
    case Journal::Method::Rename:
        return "rename";
    }
    return "unknown";
}

const char *oldFileKey(Journal::OldFile oldFile)
{
    switch (oldFile) {
    case Journal::OldFile::Pending:
        return "stays";
    case Journal::OldFile::Deleted:
        return "deleted";
    case Journal::OldFile::Kept:
        return "kept";
    }
    return "unknown";
}

void writeJson(Context &context, Journal::Status status, const Journal::Run &run, bool undoable)
{
    const platform::CodePage &codePage = context.codePage;
    JsonWriter json(context.io.out);
    json.beginObject();
    json.string("command", "status");
    // The path is given through name(), so it goes out both as text and as database_hex.
    json.name("database", context.connection.filePath().toStdString(), codePage);
    // Any status other than Valid or Empty is told as damaged.
    json.string("journal", status == Journal::Status::Valid   ? "valid"
                           : status == Journal::Status::Empty ? "empty"
                                                              : "damaged");
    // Phase, owner and files appear only for a valid journal; an empty or damaged one gives just
    // database, journal and exit_status.
    if (status == Journal::Status::Valid) {
        json.string("phase", phaseKey(run.phase));
        json.boolean("unfinished", store::runjournal::isUnfinished(run.phase));
        json.string("owner", ownerKey(run.owner));
        json.boolean("undoable", undoable);
        json.boolean("delete", run.deleteOld);
        json.name("folder", run.directory, codePage);
        json.beginArray("files");
        for (const Journal::File &file : run.files) {
            json.beginObject();
            json.name("old", file.oldName, codePage);
            json.name("new", file.newName, codePage);
            json.string("made", methodKey(file.method));
            json.string("old_file", oldFileKey(file.oldFile));
            json.boolean("taken_back", file.takenBack);
            json.endObject();
        }
        json.endArray();
    }
    json.number("exit_status", Ok);
    json.endObject();
    json.end();
}

} // namespace

// What the journal holds: the last run's phase, folder and files, and
// whether it stands unfinished and whose it is.
int showStatus(Context &context)
{
    context.progress.clear();
    Journal::Run run;
    const Journal::Status status = Journal(context.connection).read(run);
    // Worked out before the form is chosen, so JSON and text agree on it; the text form asks
    // undoableRun again for its action line.
    const bool undoable = ops::undoableRun(context.connection).has_value();
    if (context.options.json) {
        writeJson(context, status, run, undoable);
        return Ok;
    }
    std::ostream &out = context.io.out;
    out << "database: " << context.connection.filePath().toStdString() << '\n';
    // An empty or damaged journal ends after one line and exits Ok.
    if (status == Journal::Status::Empty) {
        out << "journal: empty\n";
        return Ok;
    }
    if (status == Journal::Status::Damaged) {
        say(out, undotexts::damagedText(), context.codePage);
        return Ok;
    }
    // Writes one line: the phase word, then in brackets whether the run is unfinished and who owns
    // it. For example, an unfinished run whose process has ended gives "(unfinished, owner
    // ended)", and a run that is not unfinished gives "(owner ended)".
    out << "phase: " << phaseKey(run.phase) << (store::runjournal::isUnfinished(run.phase) ? " (unfinished, " : " (")
        << "owner " << ownerKey(run.owner) << ")\n";
    say(out, undotexts::folderLines(run.directory, run.files.size(), context.codePage).join(QLatin1Char('\n')),
        context.codePage);
    if (undoable)
        say(out, undotexts::actionText(ops::undoableRun(context.connection)), context.codePage);
    // Writes one line per file, as raw bytes separated by tabs: old name, new name, method, old
    // file, and taken-back only when set.
    for (const Journal::File &file : run.files)
        out << file.oldName << '\t' << file.newName << '\t' << methodKey(file.method) << '\t'
            << oldFileKey(file.oldFile) << (file.takenBack ? "\ttaken-back" : "") << '\n';
    return Ok;
}

} // namespace cli
