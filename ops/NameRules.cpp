#include "ops/NameRules.h"

#include "platform/CodePage.h"

namespace ops {

namespace {

// The first place at or after `from` where `pattern` occurs in `haystack` and
// a character begins; npos when there is none.
std::size_t findAtBoundary(std::string_view haystack, std::string_view pattern, std::size_t from,
                           const platform::CodePage &codePage)
{
    for (std::size_t pos = haystack.find(pattern, from); pos != std::string_view::npos;
         pos = haystack.find(pattern, pos + 1)) {
        if (codePage.beginsCharacter(haystack, pos))
            return pos;
    }
    return std::string_view::npos;
}

// Walks the occurrences MakeNewName replaces, calling `each(k)` with the
// offset of each in the folded name.
template <typename Each> void forEachOccurrence(std::string_view foldedName, std::string_view foldedTarget,
                                                const platform::CodePage &codePage, Each each)
{
    if (foldedTarget.empty())
        return;
    std::size_t from = 0;
    while (from < foldedName.size()) {
        // Boundaries are judged on the rest of the name alone, as a search
        // that goes on right after the last occurrence sees it.
        const std::string_view rest = foldedName.substr(from);
        const std::size_t k = findAtBoundary(rest, foldedTarget, 0, codePage);
        if (k == std::string_view::npos)
            return;
        each(from + k);
        from += k + foldedTarget.size();
    }
}

} // namespace

bool nameMatches(std::string_view name, std::string_view foldedTarget, const platform::CodePage &codePage)
{
    if (foldedTarget.size() > name.size())
        return false;
    thread_local std::string folded;
    folded.assign(name);
    codePage.foldCaseInPlace(folded);
    return findAtBoundary(folded, foldedTarget, 0, codePage) != std::string_view::npos;
}

std::string MakeNewName(std::string_view name, std::string_view target, std::string_view replacement,
                        const platform::CodePage &codePage)
{
    const std::string foldedName = codePage.foldCase(name);
    const std::string foldedTarget = codePage.foldCase(target);
    std::string result;
    result.reserve(name.size() + replacement.size());
    std::size_t copied = 0;
    forEachOccurrence(foldedName, foldedTarget, codePage, [&](std::size_t at) {
        result.append(name.substr(copied, at - copied));
        result.append(replacement);
        copied = at + target.size();
    });
    result.append(name.substr(copied));
    return result;
}

std::vector<std::size_t> replacedPlaces(std::string_view name, std::string_view target, std::string_view replacement,
                                        const platform::CodePage &codePage)
{
    std::vector<std::size_t> places;
    // Each replacement before an occurrence moves it by the difference in
    // length.
    const std::ptrdiff_t shift = std::ptrdiff_t(replacement.size()) - std::ptrdiff_t(target.size());
    forEachOccurrence(codePage.foldCase(name), codePage.foldCase(target), codePage, [&](std::size_t at) {
        places.push_back(std::size_t(std::ptrdiff_t(at) + shift * std::ptrdiff_t(places.size())));
    });
    return places;
}

} // namespace ops
