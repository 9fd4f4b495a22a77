#pragma once

#include <string>

namespace platform {

// Which process is running a modify run or an undo, written beside it in the
// journal: a program started while another one is still at work on the same
// database must leave that run alone, not take it for one that was killed.
// The text names the machine, its boot, the process-number space, the
// process number and the moment the process started, so that a number the
// system has since given to another process does not pass for the one that
// wrote it. Empty where the system does not tell all of them.
std::string thisProcessOwner();

// What can be proven of the process an owner text names.
enum class OwnerState {
    ThisProcess, // the caller itself
    Alive,       // another process of this machine, still running
    Dead,        // a process of this machine that has ended (or of one of its earlier boots)
    Unknown,     // cannot be told: another machine (the database on a shared folder),
                 // another process-number space, an owner recorded empty or in
                 // a form this program does not write
};
OwnerState ownerState(const std::string &owner);

} // namespace platform
