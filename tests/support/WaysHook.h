#pragma once

#include "platform/FaultHook.h"

#include <cerrno>
#include <string>
#include <system_error>

// The ways to a new name that the file system under a test offers. A test
// that takes one away says so in these words, and a hook with faults of
// its own derives from WaysHook and keeps them.
struct Ways {
    // The rename that never replaces. Without it a ticked run links, as on a
    // file system that lacks it (some network shares).
    bool renames = true;
    // What every link fails with; 0: links are made. EXDEV as between two
    // file systems, EPERM where the file system has none, EMLINK a file at
    // its limit of links: a ticked run then copies.
    int linkError = 0;
};

// A ticked run links.
inline constexpr Ways kLinkWay{.renames = false};
// A ticked run copies, as between two file systems.
inline constexpr Ways kCopyWay{.renames = false, .linkError = EXDEV};

class WaysHook : public platform::FaultHook {
public:
    explicit WaysHook(Ways ways = {}) : ways(ways) {}

    bool renameNoReplace() override { return ways.renames; }
    std::error_code beforeLink(const std::string &, const std::string &) override { return linkRefusal(); }

    // The error links fail with; none while they are made.
    std::error_code linkRefusal() const
    {
        return ways.linkError ? std::error_code(ways.linkError, std::generic_category()) : std::error_code();
    }

    Ways ways;
};
