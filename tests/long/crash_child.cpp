// crash_child DIRECTORY DATABASE TARGET REPLACEMENT [MODE]: what the window
// does, without the window. Every mode starts as the window's first show does:
// the recovery of an interrupted run or undo, then the start-up reset. Then,
// by MODE:
//   delete (the default)  a search of DIRECTORY for TARGET and a modify run to
//                         REPLACEMENT that deletes the old files, journaled
//   keep                  the same run with the old files kept
//   undo                  the undo of the last run
//   start                 nothing more
// The crash test kills it at random moments.
//
// Exit status: 0 finished (or undone), 3 nothing listed (nothing to undo),
// 4 a copy failed (its code on stderr), 5 the directory could not be read,
// 6 an error of the data layer.
#include "ops/Modify.h"
#include "ops/Recovery.h"
#include "ops/Reset.h"
#include "ops/RunJournalKeeper.h"
#include "ops/Search.h"
#include "ops/Undo.h"
#include "platform/CodePage.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

#include "WiredStore.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const char *mode = argc == 6 ? argv[5] : "delete";
    if ((argc != 5 && argc != 6)
        || (std::strcmp(mode, "delete") && std::strcmp(mode, "keep") && std::strcmp(mode, "undo")
            && std::strcmp(mode, "start"))) {
        std::fprintf(stderr, "usage: crash_child DIRECTORY DATABASE TARGET REPLACEMENT [delete|keep|undo|start]\n");
        return 2;
    }
    const std::string directory = argv[1], target = argv[3], replacement = argv[4];
    const platform::CodePage codePage = platform::CodePage::byName("UTF-8");

    WiredStore wired(QString::fromLocal8Bit(argv[2]));
    store::Connection &connection = wired.connection;
    store::Dataset &scratch = wired.scratch;
    store::Dataset &list = wired.list;
    try {
        ops::recoverInterruptedRun(connection);
        ops::disableEnabledRows(scratch);
        wired.refresh();
        if (!std::strcmp(mode, "start"))
            return 0;
        if (!std::strcmp(mode, "undo")) {
            const ops::UndoResult undone = ops::undoLastRun(scratch);
            wired.refresh();
            return undone.outcome == ops::UndoResult::Outcome::Undone ? 0 : 3;
        }

        const ops::SearchResult searched = ops::searchFiles(scratch, directory, target, codePage);
        wired.refresh();
        if (searched.outcome != ops::SearchResult::Outcome::Listed)
            return 5;
        ops::RunJournalKeeper journal(connection);
        const ops::ModifyResult r =
            ops::modifyFiles(connection, store::filetable::rowsOf(list), searched.directory, target, replacement,
                             !std::strcmp(mode, "delete"), codePage, &journal);
        switch (r.outcome) {
        case ops::ModifyResult::Outcome::Finished:
            wired.refresh();
            return 0;
        case ops::ModifyResult::Outcome::CopyFailed:
            std::fprintf(stderr, "copy failed: %u\n", r.code);
            return 4;
        default:
            return 3;
        }
    } catch (const store::DataError &e) {
        std::fprintf(stderr, "data error: %s\n", e.what());
        return 6;
    }
}
