#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace platform {

// The character set that names and the edit boxes' texts are held in. Names are
// byte strings end to end; this is the one place that knows how those bytes
// form characters.
class CodePage {
public:
    enum class Kind { SingleByte, DoubleByte, Utf8 };

    // The code page of the process's locale (LC_CTYPE from the environment).
    // GB2312, GB18030 and CP936 are all treated as GBK.
    static CodePage fromLocale();
    // A code page by its iconv name ("GBK", "UTF-8", "ISO-8859-1", ...), whatever
    // the locale; tests use it to work on GBK bytes on any machine.
    static CodePage byName(std::string_view name);

    const std::string &name() const { return name_; }
    Kind kind() const { return kind_; }

    // GBK: every byte 0x81..0xFE. UTF-8 and single-byte sets have none.
    bool isLeadByte(unsigned char byte) const;

    // Whether position j of s begins a character: false only when j > 0 and the
    // run of lead bytes just before j (counted back from j - 1, not past the
    // start of s) is odd in length.
    bool beginsCharacter(std::string_view s, std::size_t j) const;

    // Length-preserving upper-case fold, in place. a-z become A-Z in every code
    // page (never the trail byte of a double-byte character); in UTF-8, other
    // letters whose capital has the same byte length are folded too (é→É, я→Я).
    void toUpperInPlace(std::string &s) const;
    std::string toUpper(std::string_view s) const;

    // Conversion between the code page's bytes and text. toUnicode never fails:
    // an invalid byte sequence shows as U+FFFD. fromUnicode converts what it can;
    // a character the code page cannot hold becomes '?'.
    QString toUnicode(std::string_view bytes) const;
    std::string fromUnicode(const QString &text) const;

private:
    CodePage(std::string name, Kind kind) : name_(std::move(name)), kind_(kind) {}
    std::string name_;
    Kind kind_;
};

} // namespace platform
