#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cli {

// What the command line asks for.
struct Options {
    enum class Command { Rename, Undo, Redo, Status, Help, Version };
    Command command = Command::Help;
    bool apply = false;                  // --apply: act; without it, say what would be done
    bool deleteOld = false;              // --delete: the old files go ("修改后删除原文件")
    bool json = false;                   // --json: one JSON document on stdout
    bool yes = false;                    // --yes: no other copy of the program is running
    std::optional<std::string> database; // --database PATH
    // rename DIR TARGET REPLACEMENT, as the bytes the shell gave.
    std::string directory, target, replacement;
};

// Bad usage: what was wrong, in one line.
struct UsageError {
    std::string message;
};

// Reads the arguments after the program's name. Options may stand anywhere
// after the command; "--" ends them.
std::variant<Options, UsageError> parseOptions(const std::vector<std::string> &args);

// The usage lines (for bad usage and the top of --help).
std::string usage();
// The whole of --help.
std::string help();

} // namespace cli
