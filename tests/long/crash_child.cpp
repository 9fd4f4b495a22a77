// crash_child DIRECTORY DATABASE TARGET REPLACEMENT: what the window does from
// start to a finished run, without the window: the start-up reset, a search
// of DIRECTORY for TARGET and a modify run to REPLACEMENT that deletes the old
// files. The crash test kills it at random moments.
//
// Exit status: 0 finished, 3 nothing listed, 4 a copy failed (its code on
// stderr), 5 the directory could not be read, 6 an error of the data layer.
#include "ops/Modify.h"
#include "ops/Reset.h"
#include "ops/Search.h"
#include "platform/CodePage.h"
#include "store/Connection.h"
#include "store/DataError.h"
#include "store/Dataset.h"
#include "store/FileTable.h"
#include "store/PublicFunction.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: crash_child DIRECTORY DATABASE TARGET REPLACEMENT\n");
        return 2;
    }
    const std::string directory = argv[1], target = argv[3], replacement = argv[4];
    const platform::CodePage codePage = platform::CodePage::byName("UTF-8");
    const QString listSql = QStringLiteral("Select * From Kelvara Where FileEnable = True");
    const QString openFailed = QStringLiteral("数据库打开失败");

    store::Connection connection(QString::fromLocal8Bit(argv[2]));
    store::Dataset scratch(QStringLiteral("ADOQueryTemp"), &connection);
    store::Dataset list(QStringLiteral("ADOQuery1"), &connection);
    scratch.setWriteTable(store::filetable::table, store::filetable::keyColumn);
    list.setWriteTable(store::filetable::table, store::filetable::keyColumn);
    try {
        ops::disableEnabledRows(scratch);
        ReopenQuery(&list, listSql, openFailed);
        const ops::SearchResult searched = ops::searchFiles(scratch, directory, target, codePage);
        ReopenQuery(&list, listSql, openFailed);
        if (searched.outcome != ops::SearchResult::Outcome::Listed)
            return 5;
        const ops::ModifyResult r = ops::modifyFiles(list, searched.directory, target, replacement, true, codePage);
        switch (r.outcome) {
        case ops::ModifyResult::Outcome::Finished:
            ReopenQuery(&list, listSql, openFailed);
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
