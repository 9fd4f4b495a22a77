#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TApplication;
class TShareDataModule;

// Makes the store's module; throws when it cannot (the database library is
// unusable).
using ModuleFactory = std::function<std::unique_ptr<TShareDataModule>()>;
std::unique_ptr<TShareDataModule> defaultModules();

// Creates the main window (names in the locale's code page), then the store's
// module, hands the window the module (which binds the window's list query to
// the store's connection), shows the window and runs the event loop.
// `directory` (the program's argument, as its bytes stand) goes into the
// directory box, whatever it names: the search answers for it.
// A failure to create either ends start-up with an "Application Error" box and
// exit code 1, without the window.
int runProgram(TApplication &app, const ModuleFactory &makeModules,
               const std::optional<std::string> &directory = std::nullopt);
