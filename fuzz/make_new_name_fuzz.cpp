// MakeNewName over arbitrary bytes, in GBK, Shift-JIS and UTF-8. Input: code
// page byte, then name NUL target NUL replacement.
//
// Checked against the rule, written out plainly here: the occurrences are
// the leftmost matches of the folded target in the folded name that begin a
// character (judged, as the rule judges it, on the part of the name after the
// previous occurrence), without overlap; the result is the name with each
// replaced. So: the result equals the name when nothing matches, no
// occurrence starts on a trail byte, and the result's length is the name's
// plus (replacement - target) for each occurrence.
#include "FuzzInput.h"
#include "Occurrences.h"

#include "ops/NameRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size, 3);
    if (input.parts.size() != 3)
        return 0;
    const std::string &name = input.parts[0], &target = input.parts[1], &replacement = input.parts[2];
    if (target.empty())
        return 0;
    const platform::CodePage &cp = input.codePage;

    const std::string result = ops::MakeNewName(name, target, replacement, cp);
    const std::size_t count = occurrencesReplaced(name, target, cp);

    const std::string foldedName = input.fold(name), foldedTarget = input.fold(target);
    FUZZ_CHECK(cp.foldCase(name) == foldedName && cp.foldCase(target) == foldedTarget, printable(name));

    std::vector<std::size_t> occurrences;
    std::string expected;
    std::size_t from = 0;
    while (from < name.size()) {
        std::size_t found = std::string::npos;
        for (std::size_t k = from; k + foldedTarget.size() <= foldedName.size(); ++k) {
            if (foldedName.compare(k, foldedTarget.size(), foldedTarget) == 0
                && input.beginsCharacterFrom(foldedName, from, k)) {
                found = k;
                break;
            }
        }
        if (found == std::string::npos)
            break;
        occurrences.push_back(found);
        expected += name.substr(from, found - from) + replacement;
        from = found + target.size();
    }
    if (from < name.size())
        expected += name.substr(from);

    const std::string what = "name " + printable(name) + " target " + printable(target) + " replacement "
                             + printable(replacement) + " result " + printable(result);
    FUZZ_CHECK(result == expected, what + " expected " + printable(expected));
    FUZZ_CHECK(count == occurrences.size(), what);
    if (count == 0)
        FUZZ_CHECK(result == name, what);
    FUZZ_CHECK(result.size() + count * target.size() == name.size() + count * replacement.size(), what);
    std::size_t previousEnd = 0;
    for (const std::size_t k : occurrences) {
        // A trail byte is any byte after an odd run of lead bytes.
        FUZZ_CHECK(input.beginsCharacterFrom(name, previousEnd, k), what);
        previousEnd = k + target.size();
    }
    return 0;
}
