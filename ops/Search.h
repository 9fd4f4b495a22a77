#pragma once

#include <string>

namespace platform { class CodePage; }
namespace store { class Dataset; }

namespace ops {

struct SearchResult {
    enum class Outcome {
        EmptyDirectory, // nothing done; the handler asks for a directory
        EmptyTarget,    // nothing done; the handler asks for a target
        NotStarted,     // the directory could not be enumerated; store untouched
        Listed,         // the table holds the new list
    };
    Outcome outcome;
    // For Listed: the enumerated directory, made absolute when the search ran.
    std::string directory;
    int listed = 0;
};

// Fills the file-list table from `directory`: the names holding `target`
// (ASCII letter case ignored) go into the rows of the scratch query in the
// order it returns them, enabled, new rows added when they run out, and every
// later row disabled. Errors of the data layer propagate; every row posted
// before one stays written. The caller refreshes the list afterwards (not
// after EmptyDirectory or EmptyTarget).
SearchResult searchFiles(store::Dataset &scratch, const std::string &directory, const std::string &target,
                         const platform::CodePage &codePage);

} // namespace ops
