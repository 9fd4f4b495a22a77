#pragma once

#include <optional>
#include <string>

namespace ops {

// The boxes the user fills before a search or a run, in the order they are
// asked for.
enum class Box { Directory, Target, Replacement };

// The first of the given boxes that is empty; a box the work does not read
// is left out (nullptr). A text the code page cannot represent (nullopt) is
// not empty: the work answers it in its own way.
inline std::optional<Box> firstEmptyBox(const std::optional<std::string> *directory,
                                        const std::optional<std::string> *target,
                                        const std::optional<std::string> *replacement)
{
    const auto empty = [](const std::optional<std::string> *box) { return box && *box && (*box)->empty(); };
    if (empty(directory))
        return Box::Directory;
    if (empty(target))
        return Box::Target;
    if (empty(replacement))
        return Box::Replacement;
    return std::nullopt;
}

} // namespace ops
