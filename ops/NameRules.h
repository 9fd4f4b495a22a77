#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class CodePage;
}

namespace ops {

// Whether the search lists `name` for a target already passed through the
// code page's case fold (CodePage::foldCase): the folded target occurs in the
// folded name, beginning where a character of the code page begins. (A plain
// byte search would list a GBK name whose trail byte equals the target letter,
// a name the modify run could never change.)
bool nameMatches(std::string_view name, std::string_view foldedTarget, const platform::CodePage &codePage);

// The new name: every occurrence of `target` in `name`, leftmost first and
// without overlap, letter case ignored by the code page's case fold (the
// search's own) and beginning where a character begins, replaced by
// `replacement` as typed. Everything else keeps the old name's bytes. `target`
// must not be empty.
std::string MakeNewName(std::string_view name, std::string_view target, std::string_view replacement,
                        const platform::CodePage &codePage);

// Where MakeNewName(name, target, replacement) put `replacement`: the offset,
// in the new name, of each copy of it, leftmost first. A name changed in two
// places has two.
std::vector<std::size_t> replacedPlaces(std::string_view name, std::string_view target, std::string_view replacement,
                                        const platform::CodePage &codePage);

} // namespace ops
