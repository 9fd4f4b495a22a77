#include "cli/Cli.h"

#include "app/RunTexts.h"
#include "app/UndoTexts.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "ops/Recovery.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/DataLocation.h"
#include "store/FileTable.h"

#include <QFile>

#include <filesystem>
#include <optional>
#include <variant>

#ifndef NAMELOT_VERSION
#define NAMELOT_VERSION "unknown"
#endif

namespace cli {

namespace {

using Command = Options::Command;

// The database the call works on: --database PATH as given (never made: a
// mistyped path must not start a second journal), else the window's, made
// on first use.
std::string databasePath(const Options &options)
{
    if (!options.database)
        return store::defaultDatabase();
    std::error_code ec;
    if (!std::filesystem::exists(*options.database, ec))
        throw store::DataError(QStringLiteral("%1: %2").arg(
            QFile::decodeName(options.database->c_str()),
            QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message())));
    return *options.database;
}

void sayDataError(const Io &io, const store::DataError &error, const platform::CodePage &codePage)
{
    say(io.err, store::filetable::openFailedText + QLatin1Char('\n') + QString::fromUtf8(error.what()), codePage);
}

// Ends a run or undo that the journal shows interrupted, as the window's
// start does, and says so on stderr. An exit status when the call must not
// go on: an unfinished run stays that it may not end.
std::optional<int> endInterruptedRun(Context &context)
{
    using Outcome = ops::RecoveryResult::Outcome;
    const store::RunJournal::Unproven unproven =
        context.options.yes ? store::RunJournal::Unproven::TakeOver : store::RunJournal::Unproven::Leave;
    context.progress.startPhase(undotexts::recoveringCaption());
    const ops::RecoveryResult result = ops::recoverInterruptedRun(context.connection, &context.progress, unproven);
    context.progress.clear();
    // status only tells what stands.
    const bool goesOn = context.options.command == Command::Status;
    switch (result.outcome) {
    case Outcome::Nothing:
        return std::nullopt;
    case Outcome::RunUndone:
    case Outcome::RunFinished:
    case Outcome::UndoFinished:
        say(context.io.err, undotexts::recovered(result, context.codePage), context.codePage);
        return std::nullopt;
    case Outcome::Damaged:
        say(context.io.err, undotexts::damagedText(), context.codePage);
        return std::nullopt;
    case Outcome::FolderReplaced:
        say(context.io.err, undotexts::recovered(result, context.codePage), context.codePage);
        return goesOn ? std::nullopt : std::optional<int>(LeftAlone);
    case Outcome::OwnerUnknown:
        // The window asks; here --yes is the answer 是, and without it
        // nothing is done.
        say(context.io.err, runtexts::unprovenOwnerQuestion(), context.codePage);
        context.io.err << "namelot-cli: left alone; with --yes it is ended, once no other copy is running\n";
        return goesOn ? std::nullopt : std::optional<int>(LeftAlone);
    }
    return std::nullopt;
}

int runCommand(const Options &options, const Io &io, const platform::CodePage &codePage)
{
    try {
        store::Connection connection(QFile::decodeName(databasePath(options).c_str()));
        connection.ensureOpen();
        const InterruptScope interrupts;
        TerminalProgress progress(io.err, io.terminal, codePage);
        Context context{options, io, codePage, connection, progress};
        if (const std::optional<int> status = endInterruptedRun(context))
            return *status;
        switch (options.command) {
        case Command::Rename:
            return renameFiles(context);
        case Command::Undo:
            return undoRun(context);
        case Command::Redo:
            return redoRun(context);
        case Command::Status:
            return showStatus(context);
        case Command::Help:
        case Command::Version:
            break;
        }
        return Ok;
    } catch (const store::DataError &error) {
        sayDataError(io, error, codePage);
        return DatabaseError;
    }
}

} // namespace

int run(const std::vector<std::string> &args, const Io &io, const platform::CodePage &codePage)
{
    const std::variant<Options, UsageError> parsed = parseOptions(args);
    if (const UsageError *error = std::get_if<UsageError>(&parsed)) {
        io.err << "namelot-cli: " << error->message << '\n' << usage();
        return Usage;
    }
    const Options &options = std::get<Options>(parsed);
    if (options.command == Command::Help) {
        io.out << help();
        return Ok;
    }
    if (options.command == Command::Version) {
        io.out << "namelot-cli " NAMELOT_VERSION "\n";
        return Ok;
    }
    return runCommand(options, io, codePage);
}

} // namespace cli
