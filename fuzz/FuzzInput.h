#pragma once

#include "platform/CodePage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// An input of a fuzz target: its first byte picks the code page (odd: UTF-8;
// even: GBK, or Shift-JIS when bit 1 is set too), the rest is split at NUL
// bytes into the strings the target needs (names never hold a NUL). The
// corpus files are written this way.
struct FuzzInput {
    enum class Which { Gbk, Utf8, ShiftJis };
    Which which = Which::Gbk;
    platform::CodePage codePage = platform::CodePage::byName("GBK");
    std::vector<std::string> parts;

    FuzzInput(const std::uint8_t *data, std::size_t size, std::size_t count)
    {
        if (size == 0)
            return;
        if (data[0] & 1) {
            which = Which::Utf8;
            codePage = platform::CodePage::byName("UTF-8");
        } else if (data[0] & 2) {
            which = Which::ShiftJis;
            codePage = platform::CodePage::byName("SHIFT_JIS");
        }
        std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const std::size_t end = rest.find('\0');
            parts.emplace_back(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        parts.emplace_back(rest);
    }

    // Lead bytes written out here rather than asked of the code under test:
    // GBK's range, and Shift-JIS's as the system's converter has it (the
    // half-width katakana 0xA1-0xDF stand alone). UTF-8 has none.
    bool isLead(unsigned char b) const
    {
        switch (which) {
        case Which::Gbk:
            return b >= 0x81 && b <= 0xFE;
        case Which::ShiftJis:
            return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA);
        case Which::Utf8:
            break;
        }
        return false;
    }

    // Whether position k of s begins a character when s is read from position
    // `from` on: the lead bytes right before k, not counting past `from`, are
    // even in number.
    bool beginsCharacterFrom(std::string_view s, std::size_t from, std::size_t k) const
    {
        std::size_t run = 0;
        while (k > from && isLead(static_cast<unsigned char>(s[k - 1]))) {
            --k;
            ++run;
        }
        return run % 2 == 0;
    }

    // The case fold as the rule states it: A-Z become a-z, except the byte
    // after a lead byte, which belongs to a double-byte character.
    std::string fold(std::string s) const
    {
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (isLead(static_cast<unsigned char>(s[i])))
                ++i;
            else if (s[i] >= 'A' && s[i] <= 'Z')
                s[i] = char(s[i] - 'A' + 'a');
        }
        return s;
    }
};

inline std::string printable(std::string_view s)
{
    std::string out;
    char hex[5];
    for (const unsigned char c : s) {
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F && c != '\\' ? "%c" : "\\x%02X", c);
        out += hex;
    }
    return out;
}

#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "property broken: %s\n  %s\n", #condition, std::string(what).c_str());                \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
