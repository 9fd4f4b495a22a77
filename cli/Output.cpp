/*
 * Writes the command's output: texts in the terminal's code page, and one JSON document built by
 * JsonWriter. JsonWriter streams straight to out_ and keeps only first_, which records whether the
 * next value is the first in its object or array and so needs no comma. Names are raw bytes that
 * may not decode, so each is written both decoded and as hex.
 */
#include "cli/Output.h"

#include "platform/CodePage.h"

namespace cli {

std::string textOf(const QString &text, const platform::CodePage &codePage)
{
    // Falls back to UTF-8 when the code page cannot encode the text.
    if (std::optional<std::string> bytes = codePage.encode(text))
        return std::move(*bytes);
    return text.toStdString();
}

void say(std::ostream &err, const QString &message, const platform::CodePage &codePage)
{
    err << textOf(message, codePage) << '\n';
}

// Writes two lowercase digits per byte, high nibble first: the bytes 0x41 0x2F give "412f".
std::string hexOf(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

void JsonWriter::separate()
{
    if (!first_)
        out_ << ',';
    first_ = false;
}

void JsonWriter::key(std::string_view key)
{
    separate();
    // An empty name writes no key, for values that sit inside an array or at the top level.
    if (!key.empty()) {
        quoted(key);
        out_ << ':';
    }
}

void JsonWriter::beginObject()
{
    separate();
    out_ << '{';
    first_ = true;
}

void JsonWriter::beginObject(std::string_view name)
{
    key(name);
    out_ << '{';
    first_ = true;
}

void JsonWriter::endObject()
{
    out_ << '}';
    // Once closed, the container counts as a written value, so its next sibling gets a comma.
    first_ = false;
}

void JsonWriter::beginArray(std::string_view name)
{
    key(name);
    out_ << '[';
    first_ = true;
}

void JsonWriter::endArray()
{
    out_ << ']';
    first_ = false;
}

void JsonWriter::number(std::string_view name, std::uint64_t value)
{
    key(name);
    out_ << value;
}

void JsonWriter::boolean(std::string_view name, bool value)
{
    key(name);
    out_ << (value ? "true" : "false");
}

void JsonWriter::string(std::string_view name, std::string_view utf8)
{
    key(name);
    quoted(utf8);
}

void JsonWriter::name(std::string_view name, std::string_view bytes, const platform::CodePage &codePage)
{
    string(name, codePage.toUnicode(bytes).toStdString());
    // The hex twin keeps a name recoverable when it does not decode; "old" is written together
    // with "old_hex".
    string(std::string(name) + "_hex", hexOf(bytes));
}

void JsonWriter::end()
{
    out_ << '\n';
}

// The text is UTF-8 already (QString::toStdString gives it so); only what
// JSON may not hold raw is escaped.
void JsonWriter::quoted(std::string_view utf8)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    out_ << '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out_ << "\\\"";
            break;
        case '\\':
            out_ << "\\\\";
            break;
        case '\n':
            out_ << "\\n";
            break;
        case '\t':
            out_ << "\\t";
            break;
        case '\r':
            out_ << "\\r";
            break;
        default:
            if (byte < 0x20)
                out_ << "\\u00" << kDigits[byte >> 4] << kDigits[byte & 0xF];
            else
                out_ << c;
        }
    }
    out_ << '"';
}

} // namespace cli
