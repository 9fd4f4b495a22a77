/*
 * Carries out the rename command: the two boxes are checked against the code page, and the folder
 * is listed by the search into rows of the command's own. Without apply, the preview of those rows
 * is printed; with it, the files are modified and the run is reported. The progress line gets a
 * caption before each long step and is wiped before any result or message is written.
 */
#include "app/PreviewTexts.h"
#include "app/RunTexts.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "cli/PreviewWords.h"
#include "cli/RunReport.h"
#include "ops/Modify.h"
#include "ops/NameRules.h"
#include "ops/Preview.h"
#include "ops/Search.h"
#include "store/FileTable.h"

namespace cli {

namespace {

using SearchOutcome = ops::SearchResult::Outcome;

// A box's text as the window would hand it on: the bytes as given, or none
// where they are no text of the code page (the window could not have typed
// them), which the run's checks stop at the first row with code 123.
std::optional<std::string> boxText(const std::string &bytes, const platform::CodePage &codePage)
{
    // A round trip decides it: bytes that decode and encode back unchanged are text of the code
    // page, while a byte with no character comes back different, so the box is given as none.
    if (codePage.encode(codePage.toUnicode(bytes)) == bytes)
        return bytes;
    return std::nullopt;
}

// The dry run: the preview in the preview window's words: its folder, a line
// a file (old name, new name, what would happen), and the sum.
int showPreview(Context &context, const store::filetable::Rows &rows, const ops::ListOrigin &origin,
                const std::optional<std::string> &target, const std::optional<std::string> &replacement)
{
    // The preview is worked out whole from the listed rows before the progress line is wiped, so
    // the line stays up while it is built.
    const ops::Preview preview(rows, origin, target, replacement, context.options.deleteOld, context.codePage);
    context.progress.clear();
    // A dry run exits with the status that exitStatusOf gives the run's own outcomes, so one that
    // would stop exits as the run would; a finished preview exits Ok.
    const int status =
        preview.outcome().outcome == ops::ModifyResult::Outcome::Finished ? Ok : exitStatusOf(preview.outcome());
    const platform::CodePage &codePage = context.codePage;
    std::ostream &out = context.io.out;
    if (context.options.json) {
        JsonWriter json(out);
        json.beginObject();
        json.string("command", "rename");
        json.boolean("apply", false);
        json.boolean("delete", context.options.deleteOld);
        json.name("folder", preview.directory(), codePage);
        json.beginArray("files");
        // One object per listed row, in the preview's order: "new" is left out where the preview
        // has no new name, and "error" appears only where the preview holds a refusal for the row.
        for (std::size_t i = 0; i < preview.size(); ++i) {
            json.beginObject();
            json.name("old", preview.oldName(i), codePage);
            if (const std::optional<std::string> fresh = preview.newName(i))
                json.name("new", *fresh, codePage);
            json.string("result", resultKey(preview.result(i)));
            if (const std::optional<ops::ModifyResult> refusal = preview.refusal(i))
                json.number("error", refusal->code);
            json.endObject();
        }
        json.endArray();
        const ops::Preview::Tally tally = preview.tally();
        json.beginObject("sum");
        json.number("rename", tally.rename);
        json.number("copy", tally.copy);
        json.number("copy-keeps-old", tally.copyKeepsOld);
        json.number("made-only", tally.madeOnly);
        json.number("stop", tally.stop);
        json.number("refused", tally.refused);
        json.number("not-done", tally.notDone);
        json.endObject();
        json.string("outcome", outcomeKey(preview.outcome()));
        json.number("error", preview.outcome().code);
        if (const std::optional<std::size_t> row = preview.stopRow())
            json.number("stop_row", *row);
        json.number("exit_status", std::uint64_t(status));
        json.endObject();
        json.end();
        return status;
    }
    // In the text form, each file gets a line with its old name, its new name (empty where there
    // is none) and its result, separated by tabs; names go out as their raw bytes.
    say(out, previewtexts::folderLine(preview.directory(), codePage), codePage);
    for (std::size_t i = 0; i < preview.size(); ++i) {
        const std::optional<std::string> fresh = preview.newName(i);
        out << preview.oldName(i) << '\t' << (fresh ? *fresh : std::string()) << '\t'
            << textOf(previewtexts::resultText(preview, i, codePage), codePage) << '\n';
    }
    say(out, previewtexts::summaryText(preview), codePage);
    return status;
}

} // namespace

int renameFiles(Context &context)
{
    const Options &options = context.options;
    const platform::CodePage &codePage = context.codePage;
    const std::optional<std::string> target = boxText(options.target, codePage);
    const std::optional<std::string> replacement = boxText(options.replacement, codePage);

    // The search's own listing and rule, its list held apart from the table:
    // the window's list beside it stays as it is.
    store::filetable::RowValues rows;
    context.progress.startPhase(runtexts::searchingCaption());
    const ops::SearchResult listed =
        ops::searchFiles(ops::writeApart(rows), options.directory, target, codePage, &context.progress);
    // Each outcome that ends the command here wipes the line before its message goes to err: an
    // empty folder or target box is a usage error, and a folder that could not be listed stops
    // with its code.
    switch (listed.outcome) {
    case SearchOutcome::EmptyDirectory:
    case SearchOutcome::EmptyTarget:
        context.progress.clear();
        say(context.io.err,
            runtexts::emptyBoxText(listed.outcome == SearchOutcome::EmptyTarget ? ops::Box::Target
                                                                                : ops::Box::Directory),
            codePage);
        return Usage;
    case SearchOutcome::NotStarted:
        context.progress.clear();
        say(context.io.err, runtexts::directoryFailedText(int(listed.code)), codePage);
        return Stopped;
    case SearchOutcome::Listed:
        break;
    }
    const ops::ListOrigin origin = listed.origin();
    // Without apply nothing is touched, and the preview's status is the command's.
    if (!options.apply)
        return showPreview(context, rows, origin, target, replacement);

    context.progress.startPhase(runtexts::modifyingCaption());
    const ops::ModifyResult result = ops::modifyListedFiles(context.connection, rows, origin, target, replacement,
                                                            options.deleteOld, codePage, &context.progress);
    // RunMade holds references to origin.directory and rows, which are locals here and live until
    // reportRun returns below.
    const RunMade made{"rename", origin.directory, rows, options.deleteOld,
                       [&](std::size_t i) -> std::optional<std::string> {
                           // A new name is worked out only when both boxes are text and the target
                           // is not empty; otherwise the report has none for the rows the journal
                           // does not cover.
                           if (!target || !replacement || target->empty())
                               return std::nullopt;
                           return ops::MakeNewName(rows.name(i), *target, *replacement, codePage);
                       }};
    return reportRun(context, made, result);
}

} // namespace cli
