#include "ops/NameRules.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

using platform::CodePage;

struct Case {
    std::string name, target, replacement, expected;
};

// The GBK bytes of a text, for readable tables.
std::string gbk(const char *utf8)
{
    return CodePage::byName("GBK").fromUnicode(QString::fromUtf8(utf8));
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

TEST(MakeNewNameTest, Utf8Names)
{
    const CodePage cp = CodePage::byName("UTF-8");
    const std::vector<Case> cases = {
        {"café.txt", "É", "e", "cafe.txt"},
        {"CAFÉ-café", "é", "E", "CAFE-cafE"},
        {"Отчёт-я.doc", "Я", "ya", "Отчёт-ya.doc"},
        {"отчет.doc", "ОТЧЕТ", "report", "report.doc"},
        {"nothing.txt", "zz", "y", "nothing.txt"},
        {"日本語.txt", "本", "x", "日x語.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ops::MakeNewName(c.name, c.target, c.replacement, cp), c.expected) << c.name;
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
    for (const MatchCase &c : cases) {
        std::string folded = c.target;
        ops::asciiFoldInPlace(folded);
        EXPECT_EQ(ops::nameMatches(c.name, folded, cp), c.listed) << c.name << " / " << c.target;
    }
}

TEST(NameMatchesTest, Utf8)
{
    const CodePage cp = CodePage::byName("UTF-8");
    const std::vector<MatchCase> cases = {
        {"CafÉ.txt", "cAFÉ", true},   // É is not folded, but stands in the name as typed
        {"CAFÉ.txt", "café", false},  // only ASCII letters are folded by the search
        {"report.TXT", ".txt", true},
        {"日本語.txt", "本", true},
    };
    for (const MatchCase &c : cases) {
        std::string folded = c.target;
        ops::asciiFoldInPlace(folded);
        EXPECT_EQ(ops::nameMatches(c.name, folded, cp), c.listed) << c.name << " / " << c.target;
    }
}

} // namespace
