// namelot-cli: the engine's runs, undo and redo from a shell (namelot-cli(1)).
#include "cli/Cli.h"
#include "platform/CodePage.h"

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char *argv[])
{
    // Names and texts are in the locale's character set; the code page is
    // read from it.
    std::setlocale(LC_ALL, "");
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const cli::Io io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    const int status = cli::run(args, io, platform::CodePage::fromLocale());
    std::cout.flush();
    return status;
}
