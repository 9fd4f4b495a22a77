#pragma once

#include <string>

namespace platform {

// Which process is running a modify run or an undo, written beside it in the
// journal: a program started while another one is still at work on the same
// database must leave that run alone, not take it for one that was killed.
// The text names the boot, the process number and the moment the process
// started, so that a number the system has since given to another process
// does not pass for the one that wrote it. Empty where the system does not
// tell.
std::string thisProcessOwner();

// Whether `owner` names a process other than this one that is still running.
bool ownerIsAnotherLiveProcess(const std::string &owner);

} // namespace platform
