#include "platform/CodePage.h"

#include <QChar>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>

namespace platform {

namespace {

// Charset names come in many spellings ("UTF-8", "utf8", "gb_2312"); compare
// them upper-cased with the punctuation dropped.
std::string normalisedName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ')
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        out += c;
    }
    return out;
}

// One conversion descriptor, closed in exactly one place.
class Iconv {
public:
    Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

// Converts `in` and appends the result to `out`. At a sequence that cannot be
// converted it appends `substitute` and skips `skip(rest)` bytes of input, so
// the conversion always runs to the end of the input.
template <typename Skip>
void convert(Iconv &cd, std::string_view in, std::string &out, std::string_view substitute, Skip skip)
{
    char buffer[4096];
    char *inPtr = const_cast<char *>(in.data());
    std::size_t inLeft = in.size();
    while (inLeft > 0) {
        char *outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (r != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut short by the end of the input).
        out.append(substitute);
        const std::size_t n = std::min(inLeft, std::max<std::size_t>(1, skip(std::string_view(inPtr, inLeft))));
        inPtr += n;
        inLeft -= n;
        cd.reset();
    }
    // Flush any shift state the target encoding may hold.
    char *outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one well-formed UTF-8 sequence at the start of s; `length` is set to
// its byte count. Overlong forms, surrogates and values past U+10FFFF are not
// well formed and give kInvalid.
char32_t decodeUtf8(std::string_view s, std::size_t &length)
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    length = 1;
    if (b0 < 0x80)
        return b0;
    std::size_t n;
    char32_t cp;
    char32_t minimum;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return kInvalid;
    }
    if (s.size() < n)
        return kInvalid;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return kInvalid;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kInvalid;
    length = n;
    return cp;
}

std::size_t utf8Length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void encodeUtf8(char32_t cp, char *out)
{
    switch (utf8Length(cp)) {
    case 1:
        out[0] = static_cast<char>(cp);
        break;
    case 2:
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    case 3:
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    default:
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    }
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

CodePage CodePage::fromLocale()
{
    std::setlocale(LC_CTYPE, "");
    return byName(nl_langinfo(CODESET));
}

CodePage CodePage::byName(std::string_view name)
{
    const std::string n = normalisedName(name);
    if (n == "GBK" || n == "GB2312" || n == "GB18030" || n == "CP936" || n == "EUCCN")
        return CodePage("GBK", Kind::DoubleByte);
    if (n == "UTF8")
        return CodePage("UTF-8", Kind::Utf8);
    return CodePage(std::string(name), Kind::SingleByte);
}

bool CodePage::isLeadByte(unsigned char byte) const
{
    return kind_ == Kind::DoubleByte && byte >= 0x81 && byte <= 0xFE;
}

bool CodePage::beginsCharacter(std::string_view s, std::size_t j) const
{
    if (kind_ != Kind::DoubleByte || j == 0)
        return true;
    if (j > s.size())
        return false;
    std::size_t run = 0;
    for (std::size_t k = j; k > 0 && isLeadByte(static_cast<unsigned char>(s[k - 1])); --k)
        ++run;
    return run % 2 == 0;
}

void CodePage::toUpperInPlace(std::string &s) const
{
    switch (kind_) {
    case Kind::SingleByte:
        for (char &c : s)
            c = asciiUpper(c);
        return;
    case Kind::DoubleByte:
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
                ++i; // the trail byte belongs to the character, whatever its value
            else
                s[i] = asciiUpper(s[i]);
        }
        return;
    case Kind::Utf8:
        for (std::size_t i = 0; i < s.size();) {
            std::size_t length;
            const char32_t cp = decodeUtf8(std::string_view(s).substr(i), length);
            if (cp < 0x80) {
                s[i] = asciiUpper(s[i]);
            } else if (cp != kInvalid) {
                const char32_t upper = QChar::toUpper(cp);
                if (upper != cp && utf8Length(upper) == length)
                    encodeUtf8(upper, &s[i]);
            }
            i += length;
        }
        return;
    }
}

std::string CodePage::toUpper(std::string_view s) const
{
    std::string out(s);
    toUpperInPlace(out);
    return out;
}

QString CodePage::toUnicode(std::string_view bytes) const
{
    if (kind_ == Kind::Utf8)
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    Iconv cd("UTF-8", name_.c_str());
    if (!cd.ok()) {
        // An unknown charset: show ASCII as it is and everything else as invalid.
        QString out;
        for (char c : bytes)
            out += static_cast<unsigned char>(c) < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter);
        return out;
    }
    std::string utf8;
    utf8.reserve(bytes.size() * 3 / 2);
    // A byte that starts no valid character is skipped alone, so that a valid
    // character right after it still shows.
    convert(cd, bytes, utf8, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string CodePage::fromUnicode(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    if (kind_ == Kind::Utf8)
        return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::string out;
    Iconv cd(name_.c_str(), "UTF-8");
    if (!cd.ok()) {
        for (char c : utf8) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80)
                out += c;
            else if (b >= 0xC0)
                out += '?';
        }
        return out;
    }
    out.reserve(static_cast<std::size_t>(utf8.size()));
    // The input is well-formed UTF-8, so one character the code page lacks is
    // skipped as a whole and stands as a single '?'.
    convert(cd, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), out, "?",
            [](std::string_view rest) {
                std::size_t length;
                decodeUtf8(rest, length);
                return length;
            });
    return out;
}

} // namespace platform
