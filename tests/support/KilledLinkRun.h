#pragma once

#include "JournalAtOnce.h"
#include "JournalSql.h"
#include "TempDir.h"
#include "TestDatabase.h"

#include "platform/FileStamp.h"
#include "platform/ProcessOwner.h"
#include "store/Connection.h"
#include "store/RunJournal.h"

#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// The plan of a ticked run of this program from "a1.txt" (which stands in
// `files`) to "b1.txt", with b1.txt linked beside it. `folder`: the identity
// the journal holds of the run's directory. False where it could not be
// made.
inline bool planLinkedRun(const TestDatabase &db, const TempDir &files,
                          const std::optional<platform::FileIdentity> &folder = std::nullopt)
{
    if (link((files / "a1.txt").c_str(), (files / "b1.txt").c_str()) != 0)
        return false;
    std::vector<store::RunJournal::File> plan(1);
    plan[0].oldName = "a1.txt";
    plan[0].newName = "b1.txt";
    store::Connection writer(db.path());
    return writePlan(store::RunJournal(writer), files.path(), true, plan, platform::thisProcessOwner(), folder);
}

// That run in `files` (emptied first, a1.txt holding "one"), killed at
// `phase` with its new name made; its journal names `owner` (an empty one:
// none recorded). False where it could not be set up.
inline bool writeKilledLinkRun(const TestDatabase &db, const TempDir &files, const std::string &owner,
                               store::RunJournal::Phase phase)
{
    using Journal = store::RunJournal;
    for (const std::string &name : files.names())
        unlink((files / name).c_str());
    writeFile(files / "a1.txt", "one");
    if (!planLinkedRun(db, files))
        return false;
    {
        store::Connection writer(db.path());
        Journal(writer).recordMade({{0, Journal::Method::Link, *platform::stampOf(files / "b1.txt")}}, phase,
                                   Journal::Sync::Full);
    }
    db.exec(journalSql("UPDATE %1 SET Owner = CAST('" + owner + "' AS BLOB) WHERE Entry = 0"));
    return true;
}
