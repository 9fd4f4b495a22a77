#pragma once

#include "cli/Output.h"

#include <string>
#include <vector>

namespace platform {
class CodePage;
}

namespace cli {

// The whole command: `args` are the arguments after the program's name, as
// the bytes the shell gave; names and texts are in `codePage`. Returns the
// exit status (ExitStatus).
int run(const std::vector<std::string> &args, const Io &io, const platform::CodePage &codePage);

} // namespace cli
