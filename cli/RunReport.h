#pragma once

#include "cli/Command.h"

#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ops {
struct ModifyResult;
}
namespace store::filetable {
class Rows;
}

namespace cli {

// A run as the command made it: which, in which folder, over which rows.
struct RunMade {
    const char *command;
    const std::string &directory;
    const store::filetable::Rows &rows;
    bool deleteOld;
    // A row's new name where the journal does not hold it (the run stopped
    // before its plan): none where it is not known.
    std::function<std::optional<std::string>(std::size_t)> newName;
};

// Tells what a run came to and returns its exit status. As text: a run that
// ended well gives the window's message on stdout, then its folder and how
// many files; one that did not gives its message on stderr (its first line
// as in the window, the folder, then the files). As JSON: one document on
// stdout, each file with what the journal says became of it.
int reportRun(Context &context, const RunMade &made, const ops::ModifyResult &result);

// The window's message of `result`, the run's folder and count after its
// first line; empty for an outcome that shows none.
QString runMessage(const Context &context, const RunMade &made, const ops::ModifyResult &result);

} // namespace cli
