/*
 * Turns the command line into Options or a one-line UsageError. The first argument must be a
 * command word from kCommands, except that a lone --help, -h or --version stands by itself. After
 * the command, options and operands may be mixed. Each option is checked against what that command
 * takes, and the operand count must match the table. The first error met ends the parse.
 */
#include "cli/Options.h"

#include <array>
#include <utility>

namespace cli {

namespace {

using Command = Options::Command;

// A command's word and the exact number of operands it needs.
struct CommandName {
    const char *name;
    Command command;
    std::size_t operands;
};
constexpr std::array<CommandName, 4> kCommands{{
    {"rename", Command::Rename, 3},
    {"undo", Command::Undo, 0},
    {"redo", Command::Redo, 0},
    {"status", Command::Status, 0},
}};

// Whether `option` is one that `command` takes.
bool takes(Command command, const std::string &option)
{
    // These three options are taken by every command.
    if (option == "--database" || option == "--json" || option == "--yes")
        return true;
    // status only reports, so it takes no --apply.
    if (option == "--apply")
        return command != Command::Status;
    if (option == "--delete")
        return command == Command::Rename;
    return false;
}

Options only(Command command)
{
    Options options;
    options.command = command;
    return options;
}

} // namespace

std::variant<Options, UsageError> parseOptions(const std::vector<std::string> &args)
{
    // Starts as Help, but the command word sets it before any option is read.
    Options options;
    if (args.empty())
        return UsageError{"no command given"};
    // Help and version work only when they stand alone; with more arguments they reach the command
    // check, so "--version x" is an unknown command.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
        return only(Command::Help);
    if (args.size() == 1 && args[0] == "--version")
        return only(Command::Version);
    const CommandName *command = nullptr;
    for (const CommandName &known : kCommands)
        if (args[0] == known.name)
            command = &known;
    if (!command)
        return UsageError{"unknown command '" + args[0] + "'"};
    options.command = command->command;

    std::vector<std::string> operands;
    bool optionsEnd = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // An empty argument, a lone "-" and anything after "--" are operands, so a name that
        // begins with '-' can be passed after "--".
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        // A later --help wins over everything else, including options already read and errors that
        // later arguments would have raised.
        if (arg == "--help" || arg == "-h")
            return only(Command::Help);
        std::string name = arg, value;
        // Only --database takes an inline value; "--apply=1" keeps its whole text as the name and
        // is refused.
        const bool inline_ = arg.rfind("--database=", 0) == 0;
        if (inline_) {
            name = "--database";
            // Skips the name and its '=': "--database=/tmp/n.mdb" gives "/tmp/n.mdb".
            value = arg.substr(name.size() + 1);
        }
        // Unknown options, including short ones other than -h, are reported as not taken by the
        // command.
        if (!takes(options.command, name))
            return UsageError{"'" + std::string(command->name) + "' takes no option '" + name + "'"};
        if (name == "--database") {
            if (!inline_) {
                // The separate form takes the next argument whatever it is, even one that starts
                // with '-'.
                if (++i == args.size())
                    return UsageError{"--database needs a PATH"};
                value = args[i];
            }
            // An empty path, from "--database=" or from an empty next argument, is refused; when
            // --database is repeated, the last one is kept.
            if (value.empty())
                return UsageError{"--database needs a PATH"};
            options.database = value;
        } else if (name == "--apply") {
            options.apply = true;
        } else if (name == "--delete") {
            options.deleteOld = true;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--yes") {
            options.yes = true;
        }
    }
    // Counted after all options are read, so operands may come before, between or after them.
    if (operands.size() != command->operands) {
        if (command->operands == 0)
            return UsageError{"'" + std::string(command->name) + "' takes no operand"};
        return UsageError{"'" + std::string(command->name) + "' needs DIR TARGET REPLACEMENT"};
    }
    // Rename's three operands are taken in order; the other commands have none to store.
    if (options.command == Command::Rename) {
        options.directory = std::move(operands[0]);
        options.target = std::move(operands[1]);
        options.replacement = std::move(operands[2]);
    }
    return options;
}

std::string usage()
{
    return "usage: namelot-cli rename [--delete] [--apply] [--json] [--yes] [--database PATH] DIR TARGET REPLACEMENT\n"
           "       namelot-cli undo [--apply] [--json] [--yes] [--database PATH]\n"
           "       namelot-cli redo [--apply] [--json] [--yes] [--database PATH]\n"
           "       namelot-cli status [--json] [--yes] [--database PATH]\n"
           "       namelot-cli --help | --version\n";
}

std::string help()
{
    return usage()
           + "\n"
             "Gives the entries of DIR whose names contain TARGET (letter case of single-byte\n"
             "letters ignored) new names, TARGET replaced by REPLACEMENT, with the window's\n"
             "plan, checks, journal and messages. Without --apply nothing changes: rename\n"
             "shows the preview, undo and redo say what they would do.\n"
             "\n"
             "  --apply          make the run, the undo or the redo\n"
             "  --delete         the old files go once every new name exists\n"
             "                   (\"修改后删除原文件\"); without it each file gets a copy\n"
             "  --json           one JSON document on stdout, for programs\n"
             "  --yes            no other copy of the program is running: an unfinished\n"
             "                   run whose program cannot be proven ended is ended\n"
             "  --database PATH  the database (default: the window's,\n"
             "                   $XDG_DATA_HOME/namelot/Namelot.mdb, made on first use)\n"
             "\n"
             "Exit status: 0 done (or would be), 1 stopped (or would stop), 2 bad usage,\n"
             "3 an unfinished run left alone, 4 a database error, 130 cancelled (Ctrl+C).\n"
             "See namelot-cli(1).\n";
}

} // namespace cli
