#include "platform/CodePage.h"

#include <QChar>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <map>
#include <mutex>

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
// converted it calls `invalid(rest, out)`, which appends what stands for the
// sequence and gives how many bytes of input to skip; 0 gives up, and the
// result is false.
template <typename Invalid> bool convert(Iconv &cd, std::string_view in, std::string &out, Invalid invalid)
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
        const std::size_t n = std::min(inLeft, invalid(std::string_view(inPtr, inLeft), out));
        if (n == 0)
            return false;
        inPtr += n;
        inLeft -= n;
        cd.reset();
    }
    // Flush any shift state the target encoding may hold.
    char *outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    return true;
}

// The lead bytes as the converter itself has them: a byte of 0x80 or above
// that, alone, is a sequence cut short. Asked once per code page name; the
// search looks them up for every byte of every name.
std::bitset<256> leadBytesOf(const std::string &name)
{
    static std::mutex mutex;
    static std::map<std::string, std::bitset<256>, std::less<>> known;
    const std::lock_guard lock(mutex);
    if (const auto it = known.find(name); it != known.end())
        return it->second;

    std::bitset<256> lead;
    Iconv cd("WCHAR_T", name.c_str());
    for (int b = 0x80; cd.ok() && b <= 0xFF; ++b) {
        char byte = static_cast<char>(b);
        char *inPtr = &byte;
        std::size_t inLeft = 1;
        wchar_t wide[2];
        char *outPtr = reinterpret_cast<char *>(wide);
        std::size_t outLeft = sizeof wide;
        cd.reset();
        if (iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) && errno == EINVAL)
            lead.set(static_cast<std::size_t>(b));
    }
    known.emplace(name, lead);
    return lead;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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
    if (n == "UTF8")
        return CodePage("UTF-8", Kind::Utf8, {});
    const bool gbk = n == "GBK" || n == "GB2312" || n == "GB18030" || n == "CP936" || n == "EUCCN";
    std::string canonical = gbk ? std::string("GBK") : std::string(name);
    const std::bitset<256> lead = leadBytesOf(canonical);
    return CodePage(std::move(canonical), lead.any() ? Kind::DoubleByte : Kind::SingleByte, lead);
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

void CodePage::foldCaseInPlace(std::string &s) const
{
    if (kind_ != Kind::DoubleByte) {
        // Every byte of a UTF-8 sequence of more than one byte is 0x80 or above.
        for (char &c : s)
            c = asciiLower(c);
        return;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isLeadByte(static_cast<unsigned char>(s[i])))
            ++i; // the trail byte belongs to the character, whatever its value
        else
            s[i] = asciiLower(s[i]);
    }
}

std::string CodePage::foldCase(std::string_view s) const
{
    std::string out(s);
    foldCaseInPlace(out);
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
    convert(cd, bytes, utf8, [](std::string_view, std::string &out) {
        out.append("\xEF\xBF\xBD");
        return std::size_t{1};
    });
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<std::string> CodePage::encode(const QString &text) const
{
    // A lone surrogate is no character of any code page; toUtf8 would write
    // it as a substitute.
    if (!text.isValidUtf16())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    const std::string_view in(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (kind_ == Kind::Utf8)
        return std::string(in);
    std::string out;
    Iconv cd(name_.c_str(), "UTF-8");
    if (!cd.ok()) {
        if (std::any_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return std::nullopt;
        return std::string(in);
    }
    out.reserve(in.size());
    if (!convert(cd, in, out, [](std::string_view, std::string &) { return std::size_t{0}; }))
        return std::nullopt;
    // A converter may write a character it lacks as the bytes of a look-alike
    // without a word (glibc's Shift-JIS writes "\" as 0x5C, which reads as
    // "¥"): only bytes that read back as the text itself are the text.
    if (toUnicode(out) != text)
        return std::nullopt;
    return out;
}

} // namespace platform
