#include "platform/EntryNames.h"

#include "platform/Hash.h"

#include <climits>
#include <cstdio>

namespace platform {

namespace {

constexpr std::string_view kTemporarySuffix = ".namelot-tmp";

// "." + `base` + the suffix, appended into one string (GCC 12 takes the
// chain of operator+ for overlapping copies and warns).
std::string hiddenTemporary(std::string_view base)
{
    std::string name;
    name.reserve(1 + base.size() + kTemporarySuffix.size());
    name += '.';
    name += base;
    name += kTemporarySuffix;
    return name;
}

} // namespace

bool isBareName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
           && name.find('\0') == std::string_view::npos;
}

bool isNameBelow(std::string_view name)
{
    if (name.starts_with("./"))
        name.remove_prefix(2);
    if (name.empty())
        return false;
    for (;;) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (slash == std::string_view::npos)
            return isBareName(part);
        if (!isBareName(part))
            return false;
        name.remove_prefix(slash + 1);
    }
}

std::string belowDirectory(std::string name)
{
    if (!name.empty() && name.front() == '/')
        name.insert(0, 1, '.');
    return name;
}

std::string copyTemporaryName(std::string_view base)
{
    if (1 + base.size() + kTemporarySuffix.size() <= NAME_MAX)
        return hiddenTemporary(base);
    // Too long to hold the name: a hash of it, which is all that ties the
    // temporary file to its new name.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(base)));
    return hiddenTemporary(hex);
}

bool isCopyTemporaryName(std::string_view name)
{
    return name.size() > 1 + kTemporarySuffix.size() && name.front() == '.' && name.ends_with(kTemporarySuffix);
}

} // namespace platform
