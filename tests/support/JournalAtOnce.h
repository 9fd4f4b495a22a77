#pragma once

#include "store/RunJournal.h"

#include <cstddef>
#include <string>
#include <vector>

// The journal as tests take it, whole at once; the program reads it with
// its status and writes a plan one file at a time.

// The run, or an empty one (Phase::None) when there is none or the journal
// is damaged.
inline store::RunJournal::Run journaledRun(const store::RunJournal &journal)
{
    store::RunJournal::Run run;
    journal.read(run);
    return run;
}

// RunJournal::writePlan with every file at hand. The journal is a handle on
// its connection, taken by value so that one made for the call will do.
inline bool writePlan(store::RunJournal journal, const std::string &directory, bool deleteOld,
                      const std::vector<store::RunJournal::File> &files, const std::string &owner,
                      const std::optional<platform::FileIdentity> &directoryIdentity = std::nullopt)
{
    std::size_t at = 0;
    return journal.writePlan(
        directory, deleteOld, files.size(), [&] { return store::PlannedFile(files[at++]); }, owner, directoryIdentity);
}
