// The search's match over arbitrary bytes, in GBK, Shift-JIS and UTF-8.
// Input: code page byte, then name NUL target.
//
// For any target: a listed name holds the folded target at a place where a
// character begins, and the search lists the name exactly when MakeNewName,
// given the same target, finds an occurrence, so every listed name can be
// renamed and no renameable one is missed. For a target of ASCII letters the
// letter case of the target does not matter.
#include "FuzzInput.h"
#include "Occurrences.h"

#include "ops/NameRules.h"

namespace {

std::string swapCase(std::string s)
{
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size, 2);
    if (input.parts.size() != 2)
        return 0;
    const std::string &name = input.parts[0], &rawTarget = input.parts[1];
    if (rawTarget.empty())
        return 0;
    const platform::CodePage &cp = input.codePage;
    const std::string what = "name " + printable(name) + " target " + printable(rawTarget);

    // Any target: listed only with a folded occurrence at a character start,
    // and exactly when the renaming finds one.
    const std::string folded = input.fold(rawTarget);
    const bool listed = ops::nameMatches(name, folded, cp);
    const std::string foldedName = input.fold(name);
    bool occurs = false;
    for (std::size_t k = 0; !occurs && k + folded.size() <= foldedName.size(); ++k)
        occurs = foldedName.compare(k, folded.size(), folded) == 0 && input.beginsCharacterFrom(name, 0, k);
    FUZZ_CHECK(listed == occurs, what);
    FUZZ_CHECK(listed == (occurrencesReplaced(name, rawTarget, cp) > 0), what);

    // Letters only: the letter case of the target does not matter.
    std::string letters;
    for (const char c : rawTarget)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            letters += c;
    if (letters.empty())
        return 0;
    const bool listsLetters = ops::nameMatches(name, input.fold(letters), cp);
    const bool renames = occurrencesReplaced(name, letters, cp) > 0;
    FUZZ_CHECK(listsLetters == renames, what + " letters " + letters);
    FUZZ_CHECK(renames == (ops::MakeNewName(name, letters, std::string(1, '\x01'), cp) != name), what);
    FUZZ_CHECK(occurrencesReplaced(name, swapCase(letters), cp) > 0 == renames, what);
    return 0;
}
