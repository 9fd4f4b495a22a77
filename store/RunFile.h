#pragma once

#include <string>

namespace store {

// The words a modify run and its journal share: how a new name was made, and
// a file as the run plans it. The values of Method are the ones the journal
// stores.
enum class Method : int { Link = 1, Copy = 2 };

struct PlannedFile {
    std::string oldName;        // a bare name in the run's directory, as listed (bytes)
    std::string newName;        // relative to the run's directory, never above it (never beginning with "/")
    bool newNameWasFree = true; // false: an identical copy of an earlier stopped run stood there and is replaced
};

} // namespace store
