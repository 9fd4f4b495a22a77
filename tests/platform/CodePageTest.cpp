#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>

using platform::CodePage;
using Kind = CodePage::Kind;

namespace {

const CodePage gbk = CodePage::byName("GBK");
const CodePage utf8 = CodePage::byName("UTF-8");
const CodePage latin1 = CodePage::byName("ISO-8859-1");
const CodePage ascii = CodePage::byName("ANSI_X3.4-1968");

// GBK bytes of the characters the tests use. 癮 and 丟 have a trail byte that
// is an ASCII letter.
#define GBK_YIN "\xB0\x61"    // 癮
#define GBK_DIU "\x81\x47"    // 丟
#define GBK_BAOGAO "\xB1\xA8\xB8\xE6" // 报告
#define GBK_E_ACUTE "\xA8\xA6" // é

const QString replacement(QChar::ReplacementCharacter);

TEST(CodePageTest, ByNameClassifiesCharsets)
{
    struct Case {
        const char *name;
        Kind kind;
        const char *canonical;
    } cases[] = {
        {"GBK", Kind::DoubleByte, "GBK"},
        {"GB2312", Kind::DoubleByte, "GBK"},
        {"gb18030", Kind::DoubleByte, "GBK"},
        {"CP936", Kind::DoubleByte, "GBK"},
        {"UTF-8", Kind::Utf8, "UTF-8"},
        {"utf8", Kind::Utf8, "UTF-8"},
        {"ISO-8859-1", Kind::SingleByte, "ISO-8859-1"},
        {"ANSI_X3.4-1968", Kind::SingleByte, "ANSI_X3.4-1968"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CodePage cp = CodePage::byName(c.name);
        EXPECT_EQ(cp.kind(), c.kind);
        EXPECT_EQ(cp.name(), c.canonical);
    }
}

// Sets LC_ALL for one test and puts the environment and the locale back.
class LocaleOverride {
public:
    explicit LocaleOverride(const char *value)
    {
        if (const char *old = std::getenv("LC_ALL"))
            oldEnv_ = old;
        oldLocale_ = std::setlocale(LC_CTYPE, nullptr);
        setenv("LC_ALL", value, 1);
    }
    ~LocaleOverride()
    {
        if (oldEnv_)
            setenv("LC_ALL", oldEnv_->c_str(), 1);
        else
            unsetenv("LC_ALL");
        std::setlocale(LC_CTYPE, oldLocale_.c_str());
    }

private:
    std::optional<std::string> oldEnv_;
    std::string oldLocale_;
};

TEST(CodePageTest, FromLocaleFollowsTheEnvironment)
{
    {
        LocaleOverride locale("C");
        const CodePage cp = CodePage::fromLocale();
        EXPECT_EQ(cp.kind(), Kind::SingleByte);
        EXPECT_EQ(cp.name(), "ANSI_X3.4-1968");
    }
    {
        LocaleOverride locale("C.UTF-8");
        const CodePage cp = CodePage::fromLocale();
        EXPECT_EQ(cp.kind(), Kind::Utf8);
        EXPECT_EQ(cp.name(), "UTF-8");
    }
}

TEST(CodePageTest, FromLocaleTreatsChineseLocalesAsGbk)
{
    for (const char *name : {"zh_CN.GBK", "zh_CN.GB18030", "zh_CN"}) {
        SCOPED_TRACE(name);
        const std::string previous = std::setlocale(LC_CTYPE, nullptr);
        const bool installed = std::setlocale(LC_CTYPE, name) != nullptr;
        std::setlocale(LC_CTYPE, previous.c_str());
        if (!installed)
            continue;
        LocaleOverride locale(name);
        EXPECT_EQ(CodePage::fromLocale().name(), "GBK");
    }
}

TEST(CodePageTest, LeadBytesOnlyInGbk)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto byte = static_cast<unsigned char>(b);
        EXPECT_EQ(gbk.isLeadByte(byte), b >= 0x81 && b <= 0xFE);
        EXPECT_FALSE(utf8.isLeadByte(byte));
        EXPECT_FALSE(latin1.isLeadByte(byte));
    }
}

TEST(CodePageTest, GbkRoundTrip)
{
    struct Case {
        QString text;
        std::string bytes;
    } cases[] = {
        {QString(), ""},
        {u"abc.TXT"_qs, "abc.TXT"},
        {u"癮"_qs, GBK_YIN},
        {u"丟"_qs, GBK_DIU},
        {u"报告2008.doc"_qs, GBK_BAOGAO "2008.doc"},
        {u"a癮A.txt"_qs, "a" GBK_YIN "A.txt"},
        {u"é"_qs, GBK_E_ACUTE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(gbk.toUnicode(c.bytes), c.text);
        EXPECT_EQ(gbk.fromUnicode(c.text), c.bytes);
    }
}

TEST(CodePageTest, InvalidBytesShowAsReplacementCharacter)
{
    struct Case {
        const CodePage *codePage;
        std::string bytes;
        QString text;
    } cases[] = {
        {&gbk, "\xFF", replacement},
        {&gbk, "a\x81", u"a"_qs + replacement},
        // A lead byte without a valid trail byte: the next byte stands alone.
        {&gbk, "\x81 x", replacement + u" x"_qs},
        {&gbk, "\xFF" GBK_YIN "\xFF", replacement + u"癮"_qs + replacement},
        {&utf8, "a\xFF" "b", u"a"_qs + replacement + u"b"_qs},
        {&ascii, "a\xE9", u"a"_qs + replacement},
        {&latin1, "a\xE9", u"aé"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.bytes);
        EXPECT_EQ(c.codePage->toUnicode(c.bytes), c.text);
    }
}

TEST(CodePageTest, UnconvertibleCharactersBecomeQuestionMarks)
{
    struct Case {
        const CodePage *codePage;
        QString text;
        std::string bytes;
    } cases[] = {
        {&gbk, u"a한b"_qs, "a?b"},
        {&gbk, u"😀癮"_qs, "?" GBK_YIN},
        {&ascii, u"é.txt"_qs, "?.txt"},
        {&latin1, u"é丟"_qs, "\xE9?"},
        {&utf8, u"é丟"_qs, "\xC3\xA9\xE4\xB8\x9F"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.bytes);
        EXPECT_EQ(c.codePage->fromUnicode(c.text), c.bytes);
    }
}

TEST(CodePageTest, BeginsCharacter)
{
    // One letter per byte position: B where a character begins, - where not.
    struct Case {
        const CodePage *codePage;
        std::string bytes;
        std::string begins;
    } cases[] = {
        {&gbk, "a" GBK_YIN "A.txt", "BB-BBBBB"},
        {&gbk, GBK_YIN ".txt", "B-BBBB"},
        {&gbk, GBK_BAOGAO "2008.doc", "B-B-BBBBBBBB"},
        {&gbk, GBK_DIU "G", "B-B"},
        {&gbk, "\x81\x81\x81" "a", "B-B-"},
        {&gbk, "a\x81\x81\x81\x81" "b", "BB-B-B"},
        {&gbk, "\xFF\x81" "a", "BB-"},
        {&utf8, "a癮A.txt", std::string(std::string_view("a癮A.txt").size(), 'B')},
        {&latin1, "a\xB0\x61" "A", "BBBB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.bytes);
        ASSERT_EQ(c.begins.size(), c.bytes.size());
        for (std::size_t j = 0; j < c.bytes.size(); ++j)
            EXPECT_EQ(c.codePage->beginsCharacter(c.bytes, j), c.begins[j] == 'B') << "position " << j;
    }
}

TEST(CodePageTest, ToUpperKeepsLengthAndCharacters)
{
    struct Case {
        const CodePage *codePage;
        std::string in;
        std::string out;
    } cases[] = {
        {&gbk, "Photo_abc.JPG", "PHOTO_ABC.JPG"},
        {&gbk, "a" GBK_YIN "A.txt", "A" GBK_YIN "A.TXT"},
        {&gbk, GBK_YIN ".txt", GBK_YIN ".TXT"},
        {&gbk, GBK_DIU "g", GBK_DIU "G"},
        {&gbk, GBK_BAOGAO "2008.doc", GBK_BAOGAO "2008.DOC"},
        {&gbk, "\x81\x81" "a", "\x81\x81" "A"},
        {&gbk, "a\x81", "A\x81"},
        {&gbk, GBK_E_ACUTE "e", GBK_E_ACUTE "E"},
        {&utf8, "café", "CAFÉ"},
        {&utf8, "я.txt", "Я.TXT"},
        {&utf8, "ǆ ω ⓐ 𐐨", "Ǆ Ω Ⓐ 𐐀"},
        // Capitals of another length are left alone: ı→I, ſ→S, ɐ→Ɐ.
        {&utf8, "ıſɐx", "ıſɐX"},
        {&utf8, "Straße", "STRAßE"},
        // Bytes that are not well-formed UTF-8 stay as they are.
        {&utf8, "a\xFF" "é\xC3", "A\xFF" "É\xC3"},
        {&utf8, "\xC1\xA1" "a", "\xC1\xA1" "A"},
        {&utf8, "\xED\xA0\x80" "z", "\xED\xA0\x80" "Z"},
        {&latin1, "abc\xE9", "ABC\xE9"},
        {&ascii, "x.txt", "X.TXT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.in);
        EXPECT_EQ(c.codePage->toUpper(c.in), c.out);
        std::string inPlace = c.in;
        c.codePage->toUpperInPlace(inPlace);
        EXPECT_EQ(inPlace, c.out);
    }
}

} // namespace
