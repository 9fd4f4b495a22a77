/*
 * Tests the code page wrapper, which sorts charset names into single-byte, UTF-8 and double-byte
 * kinds under one canonical name, reads the code page from the locale environment, and says for
 * each byte whether it leads a two-byte character. The other tests build on that lead-byte answer:
 * encoding either round-trips or refuses text the page cannot hold, undecodable bytes turn into
 * the replacement character, character starts follow the pairing of lead and trail bytes from the
 * string's start, and case folding lowers only ASCII letters that stand as characters of their
 * own. Locale tests change the process environment only through a guard that restores it.
 */
#include "platform/CodePage.h"

#include "TempDir.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>

using platform::CodePage;
using Kind = CodePage::Kind;

namespace {

// Shared by many tests and built once, before any test runs, from names that byName keeps as they
// are (see the table in ByNameClassifiesCharsets).
const CodePage gbk = CodePage::byName("GBK");
const CodePage utf8 = CodePage::byName("UTF-8");
const CodePage latin1 = CodePage::byName("ISO-8859-1");
const CodePage ascii = CodePage::byName("ANSI_X3.4-1968");
const CodePage sjis = CodePage::byName("SHIFT_JIS");
const CodePage big5 = CodePage::byName("BIG5");
const CodePage euckr = CodePage::byName("EUC-KR");

// GBK bytes of the characters the tests use. 癮 and 丟 have a trail byte that
// is an ASCII letter.
#define GBK_YIN "\xB0\x61"            // 癮
#define GBK_DIU "\x81\x47"            // 丟
#define GBK_BAOGAO "\xB1\xA8\xB8\xE6" // 报告
#define GBK_E_ACUTE "\xA8\xA6"        // é
// 丄 and 乤 differ only in a trail byte that reads as "A" and "a".
#define GBK_SHANG "\x81\x41" // 丄
#define GBK_ZHA "\x81\x61"   // 乤
// In Shift-JIS the full-width Ｂ has the trail byte "a"; ｱ is one byte.
#define SJIS_B "\x82\x61" // Ｂ
#define SJIS_KA "\xB1"    // ｱ (half-width)
// In Big5 乙 and 兀 differ only in a trail byte that reads as "A" and "a".
#define BIG5_YI "\xA4\x41" // 乙
#define BIG5_WU "\xA4\x61" // 兀

// U+FFFD, which toUnicode puts in place of each byte it cannot decode.
const QString replacement(QChar::ReplacementCharacter);

// Aliases of one family fold into one canonical name: GB2312, gb18030 and CP936 all come out as
// GBK, and "utf8" as "UTF-8". A name byName does not know keeps its own spelling and becomes
// SingleByte rather than failing, so an unknown charset behaves like a one-byte page.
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
        {"BIG5", Kind::DoubleByte, "BIG5"},
        {"SHIFT_JIS", Kind::DoubleByte, "SHIFT_JIS"},
        {"EUC-KR", Kind::DoubleByte, "EUC-KR"},
        {"KOI8-R", Kind::SingleByte, "KOI8-R"},
        {"NO-SUCH-CHARSET", Kind::SingleByte, "NO-SUCH-CHARSET"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CodePage cp = CodePage::byName(c.name);
        EXPECT_EQ(cp.kind(), c.kind);
        EXPECT_EQ(cp.name(), c.canonical);
    }
}

// Sets LC_ALL (and LOCPATH, where the locale was built) for one test and puts
// the environment and the locale back.
class LocaleOverride {
public:
    // The LC_CTYPE name and both variables are saved before anything changes, so that the
    // destructor can put each one back. The C library category is restored along with the
    // variables, so a locale that fromLocale takes up from the changed environment does not leak
    // into later tests.
    explicit LocaleOverride(const char *value, const std::string &locpath = std::string())
    {
        // A null argument only queries the locale. The result is copied into a string at once,
        // because the next setlocale call may overwrite the buffer it points into.
        oldLocale_ = std::setlocale(LC_CTYPE, nullptr);
        save("LC_ALL", oldLcAll_);
        save("LOCPATH", oldLocpath_);
        // With an empty locpath, LOCPATH stays as it was, and the system's own locales are found.
        if (!locpath.empty())
            setenv("LOCPATH", locpath.c_str(), 1);
        setenv("LC_ALL", value, 1);
    }
    ~LocaleOverride()
    {
        // setlocale gets the saved name explicitly, so it does not depend on the environment that
        // has just been put back.
        restore("LC_ALL", oldLcAll_);
        restore("LOCPATH", oldLocpath_);
        std::setlocale(LC_CTYPE, oldLocale_.c_str());
    }

private:
    // An unset variable leaves the optional empty, and restore then unsets it instead of setting
    // it to an empty string. This keeps "was unset" apart from "was set to empty".
    static void save(const char *name, std::optional<std::string> &old)
    {
        if (const char *value = std::getenv(name))
            old = value;
    }
    static void restore(const char *name, const std::optional<std::string> &old)
    {
        if (old)
            setenv(name, old->c_str(), 1);
        else
            unsetenv(name);
    }

    std::optional<std::string> oldLcAll_, oldLocpath_;
    std::string oldLocale_;
};

// The plain C locale must come out under ASCII's canonical name as SingleByte. C.UTF-8 must come
// out as UTF-8.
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
    // Each locale is first probed with setlocale, and the previous LC_CTYPE is put back straight
    // away. A locale not installed here is skipped, so the test can pass with no case run. The
    // bare "zh_CN" is expected to report GBK too.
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

// The locales of the double-byte code pages, built by localedef into a
// directory of the suite's own, so that no locale needs to be installed. One
// test uses them: each test runs in a process of its own, and the build takes
// a few seconds.
class DoubleByteLocalesTest : public ::testing::Test {
protected:
    struct Locale {
        const char *source, *charmap, *name;
    };
    // Each entry holds the locale source and charmap given to localedef, plus the output name,
    // which later serves as the LC_ALL value. The last entry builds zh_CN with the GB2312 charmap
    // under the bare name "zh_CN".
    static constexpr Locale locales[] = {
        {"ja_JP", "SHIFT_JIS", "ja_JP.SJIS"}, {"zh_TW", "BIG5", "zh_TW.BIG5"}, {"ko_KR", "EUC-KR", "ko_KR.EUC-KR"},
        {"zh_CN", "GBK", "zh_CN.GBK"},        {"zh_CN", "GB2312", "zh_CN"},
    };

    // Runs once for the suite. If localedef is missing or a build fails, no test fails here: a
    // reason is stored, and SetUp turns it into a skip for each test. The loop stops at the first
    // locale that fails, and TearDownTestSuite still deletes whatever directory was made.
    static void SetUpTestSuite()
    {
        const QString localedef = QStandardPaths::findExecutable("localedef");
        if (localedef.isEmpty()) {
            skipReason_ = "localedef is not installed";
            return;
        }
        directory_ = new TempDir;
        for (const Locale &l : locales) {
            // Each locale gets its own subdirectory, named as LC_ALL will name it, so that the
            // LOCPATH lookup in the test finds it.
            const std::string output = *directory_ / l.name;
            QProcess build;
            // Merged channels let readAll return stdout and stderr together for the skip message.
            build.setProcessChannelMode(QProcess::MergedChannels);
            build.start(localedef, {"-i", l.source, "-f", l.charmap, QString::fromStdString(output)});
            // Neither the wait's result nor the exit code is used. Only the existence of the built
            // LC_CTYPE file decides success.
            build.waitForFinished(120000);
            // localedef warns that SHIFT_JIS is not ASCII compatible and exits
            // with 1, having written the locale all the same.
            if (!std::filesystem::exists(output + "/LC_CTYPE")) {
                skipReason_ = std::string("localedef could not build ") + l.name
                              + " (are the locale sources of the package \"locales\" installed?): "
                              + build.readAll().toStdString();
                return;
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete directory_;
        directory_ = nullptr;
    }
    void SetUp() override
    {
        if (!skipReason_.empty())
            GTEST_SKIP() << skipReason_;
    }

    static inline TempDir *directory_ = nullptr;
    static inline std::string skipReason_;
};

// Every case points LOCPATH at the suite's directory. The bare zh_CN locale, built with the GB2312
// charmap, must still report GBK. So 0xD6 leads and 0xFF does not, matching the GBK lead range
// 0x81 to 0xFE checked in LeadBytesComeFromTheConverter.
TEST_F(DoubleByteLocalesTest, FromLocaleFindsTheCodePageAndItsLeadBytes)
{
    struct Case {
        const char *locale;
        const char *codePage;
        unsigned char lead, notLead;
    } cases[] = {
        {"ja_JP.SJIS", "SHIFT_JIS", 0x82, 0xB1}, // 0xB1 is a half-width katakana
        {"zh_TW.BIG5", "BIG5", 0xA4, 0x80},      {"ko_KR.EUC-KR", "EUC-KR", 0xB0, 0xA0},
        {"zh_CN.GBK", "GBK", 0x81, 0x80},        {"zh_CN", "GBK", 0xD6, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        LocaleOverride locale(c.locale, directory_->path());
        const CodePage cp = CodePage::fromLocale();
        EXPECT_EQ(cp.name(), c.codePage);
        EXPECT_EQ(cp.kind(), Kind::DoubleByte);
        EXPECT_TRUE(cp.isLeadByte(c.lead));
        EXPECT_FALSE(cp.isLeadByte(c.notLead));
    }
}

TEST(CodePageTest, LeadBytesComeFromTheConverter)
{
    // All 256 byte values are checked. GBK leads on exactly 0x81 to 0xFE. UTF-8, Latin-1 and ASCII
    // never report a lead byte, and no double-byte page counts a byte below 0x80 as a lead. The
    // upper halves of Shift-JIS, Big5 and EUC-KR are not single ranges, so the samples below check
    // them. For example, Shift-JIS leads at 0x81 to 0x9F and from 0xE0, but not at 0xA0 to 0xDF.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto byte = static_cast<unsigned char>(b);
        EXPECT_EQ(gbk.isLeadByte(byte), b >= 0x81 && b <= 0xFE);
        EXPECT_FALSE(utf8.isLeadByte(byte));
        EXPECT_FALSE(latin1.isLeadByte(byte));
        EXPECT_FALSE(ascii.isLeadByte(byte));
        if (b < 0x80) {
            EXPECT_FALSE(sjis.isLeadByte(byte));
            EXPECT_FALSE(big5.isLeadByte(byte));
            EXPECT_FALSE(euckr.isLeadByte(byte));
        }
    }
    struct Case {
        const CodePage *codePage;
        std::vector<unsigned char> lead, notLead;
    } cases[] = {
        // Shift-JIS: the half-width katakana 0xA1-0xDF stand alone.
        {&sjis, {0x81, 0x82, 0x83, 0x9F, 0xE0, 0xEA}, {0x80, 0xA0, 0xA1, 0xB1, 0xDF}},
        {&big5, {0xA1, 0xA4, 0xC9, 0xF9}, {0x80, 0xA0, 0xFF}},
        {&euckr, {0xA1, 0xB0, 0xC7, 0xFE}, {0x80, 0x9F, 0xA0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name());
        for (const unsigned char b : c.lead)
            EXPECT_TRUE(c.codePage->isLeadByte(b)) << int(b);
        for (const unsigned char b : c.notLead)
            EXPECT_FALSE(c.codePage->isLeadByte(b)) << int(b);
    }
}

// Each case encodes the text, compares the bytes, then decodes the bytes back to the same text. A
// null QString and an empty one both give empty bytes. An unknown charset still round-trips plain
// ASCII. ASSERT_TRUE ends the whole test at the first encode that returns nothing.
TEST(CodePageTest, EncodeRoundTrips)
{
    const CodePage unknown = CodePage::byName("NO-SUCH-CHARSET");
    struct Case {
        const CodePage *codePage;
        QString text;
        std::string bytes;
    } cases[] = {
        {&gbk, QString(), ""},
        {&gbk, u""_qs, ""},
        {&gbk, u"abc.TXT"_qs, "abc.TXT"},
        {&gbk, u"癮"_qs, GBK_YIN},
        {&gbk, u"丟"_qs, GBK_DIU},
        {&gbk, u"报告2008.doc"_qs, GBK_BAOGAO "2008.doc"},
        {&gbk, u"a癮A.txt"_qs, "a" GBK_YIN "A.txt"},
        {&gbk, u"é"_qs, GBK_E_ACUTE},
        {&gbk, u"丄乤"_qs, GBK_SHANG GBK_ZHA},
        {&utf8, u"é丟"_qs, "\xC3\xA9\xE4\xB8\x9F"},
        {&utf8, QString(), ""},
        {&latin1, u"café.txt"_qs, "caf\xE9.txt"},
        {&ascii, u"x.txt"_qs, "x.txt"},
        {&sjis, u"ｱＢ.txt"_qs, SJIS_KA SJIS_B ".txt"},
        {&sjis, u"ソ"_qs, "\x83\x5C"},
        {&big5, u"乙兀"_qs, BIG5_YI BIG5_WU},
        {&euckr, u"가한"_qs, "\xB0\xA1\xC7\xD1"},
        {&unknown, u"abc.txt"_qs, "abc.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.bytes);
        // encode gives nullopt rather than lossy bytes, so has_value is the test of whether the
        // page can hold the text.
        const std::optional<std::string> encoded = c.codePage->encode(c.text);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(*encoded, c.bytes);
        EXPECT_EQ(c.codePage->toUnicode(c.bytes), c.text);
    }
}

// A single character the page cannot hold refuses the whole string, as in "a한b", instead of
// yielding partial bytes. The refused cases are characters outside the page, an emoji in GBK, and
// lone surrogates, which are refused even in UTF-8. An unknown charset refuses non-ASCII text.
TEST(CodePageTest, EncodeRefusesWhatTheCodePageCannotHold)
{
    const CodePage unknown = CodePage::byName("NO-SUCH-CHARSET");
    const QString loneHigh(QChar(0xD800)), loneLow(QChar(0xDC00));
    struct Case {
        const CodePage *codePage;
        QString text;
    } cases[] = {
        {&gbk, u"a한b"_qs},
        {&gbk, u"😀癮"_qs},
        {&gbk, u"a"_qs + loneHigh},
        {&utf8, loneLow + u"b"_qs},
        {&utf8, u"x"_qs + loneHigh},
        {&ascii, u"é.txt"_qs},
        {&latin1, u"中"_qs},
        {&latin1, u"é丟"_qs},
        // The converter writes "\" as 0x5C, which Shift-JIS reads as "¥".
        {&sjis, u"a\\b"_qs},
        {&sjis, u"한"_qs},
        {&big5, u"ｱ"_qs},
        {&euckr, u"😀"_qs},
        {&unknown, u"é"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.text.toStdString());
        // Because the whole optional is compared with nullopt, a failure prints the bytes that did
        // come out.
        EXPECT_EQ(c.codePage->encode(c.text), std::nullopt);
    }
}

// Decoding never fails. Each byte that does not start a valid character becomes one U+FFFD, and
// decoding goes on after it. In "a\x81" the lone trailing lead byte becomes a single replacement.
// ASCII refuses 0xE9, where Latin-1 maps it to é.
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
        {&utf8,
         "a\xFF"
         "b",
         u"a"_qs + replacement + u"b"_qs},
        {&ascii, "a\xE9", u"a"_qs + replacement},
        {&latin1, "a\xE9", u"aé"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.bytes);
        EXPECT_EQ(c.codePage->toUnicode(c.bytes), c.text);
    }
}

// beginsCharacter(bytes, j) depends on the bytes before j, which pair up from the left. In
// "\x81\x81\x81a" the first 0x81 leads and the second trails. The third leads again and takes "a"
// as its trail, which gives B-B-, so that "a" is no beginning. In "\xFF\x81a", 0xFF cannot lead
// and stands alone, and 0x81 then takes "a", giving BB-. In UTF-8 and Latin-1 there are no lead
// bytes, so every position begins a character.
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
        {&gbk,
         "\x81\x81\x81"
         "a",
         "B-B-"},
        {&gbk,
         "a\x81\x81\x81\x81"
         "b",
         "BB-B-B"},
        {&gbk,
         "\xFF\x81"
         "a",
         "BB-"},
        {&utf8, "a癮A.txt", std::string(std::string_view("a癮A.txt").size(), 'B')},
        {&latin1,
         "a\xB0\x61"
         "A",
         "BBBB"},
        {&sjis, SJIS_KA SJIS_B "a", "BB-B"},
        {&big5, BIG5_YI "A", "B-B"},
        {&euckr,
         "\xB0\xA1"
         "a",
         "B-B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.bytes);
        // This stops a mistyped case before begins[j] could be read past its end.
        ASSERT_EQ(c.begins.size(), c.bytes.size());
        for (std::size_t j = 0; j < c.bytes.size(); ++j)
            EXPECT_EQ(c.codePage->beginsCharacter(c.bytes, j), c.begins[j] == 'B') << "position " << j;
    }
}

// foldCase returns a lowered copy, and foldCaseInPlace must produce the same bytes. Only A to Z
// that begin a character are lowered. In "\x81\x81A" the A stands alone and becomes "a". In
// "\x81\x81\x81A" the third 0x81 takes the A as its trail, so the A stays. In UTF-8, É and Я and
// the invalid bytes pass through unchanged.
TEST(CodePageTest, FoldCaseOnlyInSingleByteCharacters)
{
    struct Case {
        const CodePage *codePage;
        std::string in;
        std::string out;
    } cases[] = {
        {&gbk, "Photo_ABC.JPG", "photo_abc.jpg"},
        {&gbk, "A" GBK_YIN "A.TXT", "a" GBK_YIN "a.txt"},
        // A double-byte character stays itself, whatever its trail byte.
        {&gbk, GBK_SHANG "A", GBK_SHANG "a"},
        {&gbk, GBK_ZHA, GBK_ZHA},
        {&gbk, GBK_DIU "G", GBK_DIU "g"},
        {&gbk, GBK_BAOGAO "2008.DOC", GBK_BAOGAO "2008.doc"},
        {&gbk,
         "\x81\x81"
         "A",
         "\x81\x81"
         "a"},
        {&gbk,
         "\x81\x81\x81"
         "A",
         "\x81\x81\x81"
         "A"},
        {&gbk, "A\x81", "a\x81"},
        {&gbk, GBK_E_ACUTE "E", GBK_E_ACUTE "e"},
        {&sjis, SJIS_B "A", SJIS_B "a"},
        {&sjis,
         SJIS_KA "A"
                 "\x82\x41",
         SJIS_KA "a"
                 "\x82\x41"},
        {&big5, BIG5_YI "A", BIG5_YI "a"},
        {&euckr,
         "\xB0\xA1"
         "Z",
         "\xB0\xA1"
         "z"},
        // Only ASCII letters, in every code page.
        {&utf8, "CAFÉ", "cafÉ"},
        {&utf8, "Я.TXT", "Я.txt"},
        {&utf8,
         "A\xFF"
         "É\xC3",
         "a\xFF"
         "É\xC3"},
        {&latin1, "ABC\xC9", "abc\xC9"},
        {&ascii, "X.TXT", "x.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codePage->name() + ": " + c.in);
        EXPECT_EQ(c.codePage->foldCase(c.in), c.out);
        std::string inPlace = c.in;
        c.codePage->foldCaseInPlace(inPlace);
        EXPECT_EQ(inPlace, c.out);
    }
}

} // namespace
