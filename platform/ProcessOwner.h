#pragma once

#include <optional>
#include <string>

namespace platform {

// Which process is running a modify run or an undo, written beside it in the
// journal: a program started while another one is still at work on the same
// database must leave that run alone, not take it for one that was killed.
//
// The text names a token drawn at random when the process first asks (so
// that a process always knows its own runs, whatever the system tells of
// itself), the machine, its boot, the process-number space, the process
// number and the moment the process started, so that a number the system
// has since given to another process does not pass for the one that wrote
// it. A part the system does not tell (a container or a chroot has no
// machine id) is written empty, and then proves nothing.
std::string thisProcessOwner();

// The parts of an owner text.
struct OwnerFields {
    std::string token;   // empty in the texts of versions that drew none
    std::string machine; // /etc/machine-id: the same at every boot
    std::string boot;    // the kernel's boot id: new at every boot
    std::string space;   // the process-number space's inode number
    std::string pid;
    std::string started; // clock ticks since boot

    std::string text() const;
    // Nullopt for a text of a form this program does not write.
    static std::optional<OwnerFields> of(const std::string &owner);
};
OwnerFields thisProcessOwnerFields();

// What can be proven of the process an owner text names.
enum class OwnerState {
    ThisProcess, // the caller itself
    Alive,       // another process of this machine, still running
    Dead,        // a process of this machine that has ended (or of one of its earlier boots)
    Unknown,     // cannot be told: another machine (the database on a shared folder),
                 // another process-number space, a machine without an id, an
                 // owner recorded empty or in a form this program does not write
};
OwnerState ownerState(const std::string &owner);

} // namespace platform
