#pragma once

#include "ops/NameRules.h"

#include <cstddef>
#include <string>
#include <string_view>

// How many occurrences of `target` MakeNewName replaces in `name`, told by
// MakeNewName itself: with a replacement one byte longer than the target,
// each occurrence lengthens the name by exactly one byte.
inline std::size_t occurrencesReplaced(std::string_view name, std::string_view target,
                                       const platform::CodePage &codePage)
{
    const std::string longer = std::string(target) + '\x01';
    return ops::MakeNewName(name, target, longer, codePage).size() - name.size();
}
