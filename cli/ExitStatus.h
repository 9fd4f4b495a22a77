#pragma once

namespace cli {

// The command's exit statuses, as namelot-cli(1) lists them.
enum ExitStatus : int {
    Ok = 0,            // done, or a dry run that would go through, or nothing to do
    Stopped = 1,       // the run stopped (or would stop), a folder could not be read,
                       // an undo left files it could not take back
    Usage = 2,         // bad usage: a one-line error and the usage on stderr
    LeftAlone = 3,     // an unfinished run stands that this call may not end: its owner
                       // cannot be proven to have ended (no --yes), another program is at
                       // it, or its folder was replaced
    DatabaseError = 4, // the database cannot be opened, made, read or written
    Cancelled = 130,   // Ctrl+C: the run was taken back
};

} // namespace cli
