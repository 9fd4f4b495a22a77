#pragma once

#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/TerminalProgress.h"

namespace platform {
class CodePage;
}
namespace store {
class Connection;
}
namespace ops {
struct ModifyResult;
}

namespace cli {

// What every command works with: the options, where it writes, the code
// page, the database's connection (open, any interrupted run ended) and the
// progress line.
struct Context {
    const Options &options;
    const Io &io;
    const platform::CodePage &codePage;
    store::Connection &connection;
    TerminalProgress &progress;
};

// Each returns the exit status; errors of the data layer propagate.
int renameFiles(Context &context);
int undoRun(Context &context);
int redoRun(Context &context);
int showStatus(Context &context);

// The status a run's result exits with.
int exitStatusOf(const ops::ModifyResult &result);
// The stable English word for a run's outcome, in JSON.
const char *outcomeKey(const ops::ModifyResult &result);

} // namespace cli
