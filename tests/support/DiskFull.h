#pragma once

#include "platform/Path.h"

#include "WaysHook.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

// A disk that fills up while new names are made: what fails, fails with
// ENOSPC. As it stands, every copy fails at its first block written; the
// fields below narrow that down. The file system offers `ways`.
struct DiskFull : WaysHook {
    explicit DiskFull(Ways ways = {}) : WaysHook(ways) {}

    // Only the file made from this one (its base name); empty: every file.
    std::string file;
    // Only the `copy`-th copy begun, counted from 1; 0: every copy.
    int copy = 0;
    // A copy fails once this much of it is written.
    std::uint64_t afterBytes = 0;
    // The making fails before it begins, a link's as well as a copy's.
    bool atOnce = false;

    // How many copies were begun.
    int copies = 0;

    static std::error_code noSpace() { return {ENOSPC, std::generic_category()}; }

    std::error_code beforeCopy(const std::string &from, const std::string &) override
    {
        ++copies;
        failing_ = isChosen(from) && (copy == 0 || copies == copy);
        return atOnce && failing_ ? noSpace() : std::error_code();
    }
    std::error_code beforeLink(const std::string &from, const std::string &) override
    {
        if (const std::error_code refused = linkRefusal())
            return refused;
        return atOnce && isChosen(from) ? noSpace() : std::error_code();
    }
    std::error_code afterWrite(std::uint64_t bytesSoFar) override
    {
        const bool everyCopy = file.empty() && copy == 0;
        return !atOnce && (failing_ || everyCopy) && bytesSoFar >= afterBytes ? noSpace() : std::error_code();
    }

private:
    bool isChosen(const std::string &from) const { return file.empty() || platform::baseName(from) == file; }

    // Whether the copy under way is one that fails.
    bool failing_ = false;
};
