#pragma once

#include <QString>

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The character set that names and the edit boxes' texts are held in. Names are
// byte strings end to end; this is the one place that knows how those bytes
// form characters.
class CodePage {
public:
    // DoubleByte: characters of one byte or of a lead byte and any trail byte
    // (GBK, Big5, Shift-JIS, EUC-KR). UTF-8 is a kind of its own: a valid
    // UTF-8 target can only occur where a character begins.
    enum class Kind { SingleByte, DoubleByte, Utf8 };

    // The code page of the process's locale (LC_CTYPE from the environment).
    // GB2312, GB18030 and CP936 are all treated as GBK.
    static CodePage fromLocale();
    // A code page by its iconv name ("GBK", "UTF-8", "BIG5", "SHIFT_JIS",
    // "ISO-8859-1", ...), whatever the locale; tests use it to work on GBK
    // bytes on any machine. A name iconv does not know gives a single-byte
    // code page that holds ASCII only.
    static CodePage byName(std::string_view name);

    const std::string &name() const { return name_; }
    Kind kind() const { return kind_; }

    // The bytes 0x80-0xFF that the code page's converter takes for the first
    // of two bytes (GBK: 0x81-0xFE; Shift-JIS: 0x81-0x9F, 0xE0-...). UTF-8 and
    // single-byte sets have none.
    bool isLeadByte(unsigned char byte) const { return leadBytes_[byte]; }

    // Whether position j of s begins a character: false only when j > 0 and the
    // run of lead bytes just before j (counted back from j - 1, not past the
    // start of s) is odd in length.
    bool beginsCharacter(std::string_view s, std::size_t j) const;

    // The one letter-case fold of names and targets, for the search and the
    // replacement alike: A-Z become a-z in single-byte characters; every byte
    // of a double-byte character, and every byte of 0x80 and above, stays as
    // it is. The length in bytes never changes.
    void foldCaseInPlace(std::string &s) const;
    std::string foldCase(std::string_view s) const;

    // The code page's bytes as text; never fails: an invalid byte sequence
    // shows as U+FFFD.
    QString toUnicode(std::string_view bytes) const;
    // The text in the code page's bytes, or nullopt when any character of it
    // has no place in the code page (or the text holds a lone surrogate). An
    // empty text gives an empty string. Nothing is ever replaced: what comes
    // back reads as exactly `text` again.
    std::optional<std::string> encode(const QString &text) const;

private:
    CodePage(std::string name, Kind kind, std::bitset<256> leadBytes)
        : name_(std::move(name)), kind_(kind), leadBytes_(leadBytes)
    {
    }
    std::string name_;
    Kind kind_;
    std::bitset<256> leadBytes_;
};

} // namespace platform
