#pragma once

#include "platform/FileIdentity.h"

#include <optional>
#include <string>

namespace store {

// The words a modify run and its journal share: how a new name was made, and
// a file as the run plans it. The values of Method are the ones the journal
// stores: a value once written keeps its meaning, so that a journal of an
// earlier build still reads as it was meant.
//   Link   the new name is a further name of the old file; the old name goes
//          in the delete phase
//   Copy   the new name holds a copy; the old name goes in the delete phase
//   Rename the old file was given its new name in one call: it kept its
//          identity and its one name, and there is nothing to delete
enum class Method : int { Link = 1, Copy = 2, Rename = 3 };

struct PlannedFile {
    std::string oldName;        // a bare name in the run's directory, as listed (bytes)
    std::string newName;        // relative to the run's directory, never above it (never beginning with "/")
    bool newNameWasFree = true; // false: an identical copy of an earlier stopped run stood there and is replaced
    // The old file's identity as the run found it before its plan was
    // written, where the run may rename it: a file renamed by a run that was
    // killed before it could say so is known again by it at its new name.
    std::optional<platform::FileIdentity> identity;
};

} // namespace store
