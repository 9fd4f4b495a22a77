#include "ops/NameRules.h"
#include "platform/CodePage.h"

#include "Occurrences.h"

#include <gtest/gtest.h>

namespace {

using platform::CodePage;

struct Case {
    std::string name, target, replacement, expected;
};

// The bytes of a text in a code page, for readable tables.
std::string in(const char *codePage, const char *utf8)
{
    return CodePage::byName(codePage).encode(QString::fromUtf8(utf8)).value();
}

std::string gbk(const char *utf8)
{
    return in("GBK", utf8);
}

TEST(MakeNewNameTest, WorkedExamplesInGbk)
{
    const CodePage cp = CodePage::byName("GBK");
    const std::vector<Case> cases = {
        {"aaa", "aa", "b", "ba"},
        {"abcabc", "b", "bb", "abbcabbc"},
        {"Photo_abc.JPG", "ABC", "x", "Photo_x.JPG"},
        {"AbcABC.txt", "b", "X", "AXcAXC.txt"},
        {"x.TXT", ".txt", ".bak", "x.bak"},
        {gbk("报告2008.doc"), "2008", "2009", gbk("报告2009.doc")},
        {gbk("a癮A.txt"), "a", "b", gbk("b癮b.txt")},
        {gbk("癮.txt"), "a", "b", gbk("癮.txt")},
    };
    ASSERT_EQ(gbk("癮"), std::string("\xB0\x61"));
    for (const Case &c : cases)
        EXPECT_EQ(ops::MakeNewName(c.name, c.target, c.replacement, cp), c.expected) << c.name;
}

// Only ASCII letters are folded, as the search folds them: a name the search
// lists for a target is exactly a name whose occurrences are replaced.
TEST(MakeNewNameTest, Utf8Names)
{
    const CodePage cp = CodePage::byName("UTF-8");
    const std::vector<Case> cases = {
        {"café.txt", "é", "e", "cafe.txt"},        {"café.txt", "É", "e", "café.txt"},
        {"CAFÉ-café", "é", "E", "CAFÉ-cafE"},      {"Отчёт-я.doc", "я", "ya", "Отчёт-ya.doc"},
        {"Отчёт-Я.doc", "я", "ya", "Отчёт-Я.doc"}, {"отчет.doc", "ОТЧЕТ", "report", "отчет.doc"},
        {"Report.DOC", "report.doc", "x", "x"},    {"nothing.txt", "zz", "y", "nothing.txt"},
        {"日本語.txt", "本", "x", "日x語.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ops::MakeNewName(c.name, c.target, c.replacement, cp), c.expected) << c.name;
}

// Where each replacement stands in the new name: as many places as
// occurrences, each holding the replacement's bytes.
TEST(ReplacedPlacesTest, EachReplacementIsFoundInTheNewName)
{
    const CodePage cp = CodePage::byName("GBK");
    struct PlacesCase {
        std::string name, target, replacement;
        std::vector<std::size_t> places;
    };
    const std::vector<PlacesCase> cases = {
        {"IMG_2008_02008.JPG", "2008", "2009", {4, 10}},
        {"aaa", "aa", "b", {0}},
        {"abcabc", "b", "bb", {1, 5}},
        {"AbcABC.txt", "b", "XYZ", {1, 6}},
        {gbk("a癮A.txt"), "a", "", {0, 2}},
        {gbk("癮.txt"), "a", "b", {}},
        {"x.TXT", ".txt", ".bak", {1}},
    };
    for (const PlacesCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::size_t> places = ops::replacedPlaces(c.name, c.target, c.replacement, cp);
        EXPECT_EQ(places, c.places);
        const std::string fresh = ops::MakeNewName(c.name, c.target, c.replacement, cp);
        for (const std::size_t at : places)
            EXPECT_EQ(fresh.substr(at, c.replacement.size()), c.replacement) << at;
    }
}

struct MatchCase {
    std::string name, target;
    bool listed;
};

TEST(NameMatchesTest, GbkAsciiFoldOnCharacterBoundaries)
{
    const CodePage cp = CodePage::byName("GBK");
    const std::vector<MatchCase> cases = {
        {"ABC.txt", "abc", true},
        {"xAbCy.doc", "ABC", true},
        {"abc", "abc", true},
        {"ab.txt", "abc", false},
        {".", ".", true},
        {"..", ".", true},
        {"noext", ".", false},
        {" lead", " l", true},
        {"lead", " l", false},
        // Full-width letters are not folded.
        {gbk("Ａ.txt"), gbk("ａ"), false},
        {gbk("ａ.txt"), gbk("ａ"), true},
        // The trail byte of 丟 (0x81 0x47) is "G": not an occurrence.
        {gbk("丟.txt"), "g", false},
        {gbk("丟.txt"), "G", false},
        {gbk("丟g.txt"), "g", true},
        {gbk("癮.txt"), "a", false},
        {gbk("报告2008.doc"), "2008", true},
    };
    ASSERT_EQ(gbk("丟").substr(0, 2), std::string("\x81\x47"));
    for (const MatchCase &c : cases)
        EXPECT_EQ(ops::nameMatches(c.name, cp.foldCase(c.target), cp), c.listed) << c.name << " / " << c.target;
}

TEST(NameMatchesTest, Utf8)
{
    const CodePage cp = CodePage::byName("UTF-8");
    const std::vector<MatchCase> cases = {
        {"CafÉ.txt", "cAFÉ", true},  // É is not folded, but stands in the name as typed
        {"CAFÉ.txt", "café", false}, // only ASCII letters are folded by the search
        {"report.TXT", ".txt", true},
        {"日本語.txt", "本", true},
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(ops::nameMatches(c.name, cp.foldCase(c.target), cp), c.listed) << c.name << " / " << c.target;
}

// A double-byte character matches only itself, in the search and in the
// replacement alike, in every double-byte code page; ASCII letters around it
// still fold.
TEST(NameRulesTest, DoubleByteCharactersAreNeverFolded)
{
    struct FoldCase {
        const char *codePage;
        std::string name, target;
        bool listed;
        std::string newName; // with the replacement "#"
    };
    const std::vector<FoldCase> cases = {
        // GBK 丄 is 0x81 0x41, 乤 0x81 0x61: they differ in a trail byte "A"/"a".
        {"GBK", gbk("乤.txt"), gbk("丄"), false, gbk("乤.txt")},
        {"GBK", gbk("丄.txt"), gbk("乤"), false, gbk("丄.txt")},
        {"GBK", gbk("丄.txt"), gbk("丄"), true, "#.txt"},
        {"GBK", gbk("乤丄乤.txt"), gbk("丄"), true, gbk("乤#乤.txt")},
        {"GBK", gbk("乤.TXT"), gbk("乤.txt"), true, "#"},
        {"GBK", gbk("丄ABC"), "abc", true, gbk("丄#")},
        {"GBK", "ABC.txt", "abc", true, "#.txt"},
        // Shift-JIS Ｂ is 0x82 0x61, its trail byte "a"; ｱ is the single byte 0xB1.
        {"SHIFT_JIS", in("SHIFT_JIS", "Ｂ.txt"), "a", false, in("SHIFT_JIS", "Ｂ.txt")},
        {"SHIFT_JIS", in("SHIFT_JIS", "Ｂ.txt"), "A", false, in("SHIFT_JIS", "Ｂ.txt")},
        {"SHIFT_JIS", in("SHIFT_JIS", "ｱa.txt"), "A", true, in("SHIFT_JIS", "ｱ#.txt")},
        {"SHIFT_JIS", in("SHIFT_JIS", "ソ.TXT"), ".txt", true, in("SHIFT_JIS", "ソ#")},
        // Big5 乙 is 0xA4 0x41, 兀 0xA4 0x61.
        {"BIG5", in("BIG5", "兀.txt"), in("BIG5", "乙"), false, in("BIG5", "兀.txt")},
        {"BIG5", in("BIG5", "乙.txt"), in("BIG5", "乙"), true, "#.txt"},
        {"BIG5", in("BIG5", "兀A"), "a", true, in("BIG5", "兀#")},
        {"EUC-KR", in("EUC-KR", "한글.TXT"), ".txt", true, in("EUC-KR", "한글#")},
    };
    ASSERT_EQ(gbk("丄乤"), std::string("\x81\x41\x81\x61"));
    ASSERT_EQ(in("SHIFT_JIS", "ｱＢソ"), std::string("\xB1\x82\x61\x83\x5C"));
    ASSERT_EQ(in("BIG5", "乙兀"), std::string("\xA4\x41\xA4\x61"));
    for (const FoldCase &c : cases) {
        const CodePage cp = CodePage::byName(c.codePage);
        SCOPED_TRACE(std::string(c.codePage) + ": " + cp.toUnicode(c.name).toStdString() + " / "
                     + cp.toUnicode(c.target).toStdString());
        EXPECT_EQ(ops::nameMatches(c.name, cp.foldCase(c.target), cp), c.listed);
        EXPECT_EQ(ops::MakeNewName(c.name, c.target, "#", cp), c.newName);
        EXPECT_EQ(occurrencesReplaced(c.name, c.target, cp) > 0, c.listed);
    }
}

} // namespace
