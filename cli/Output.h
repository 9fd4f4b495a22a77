#pragma once

#include <QString>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace platform {
class CodePage;
}

namespace cli {

// Where the command writes: what was done on `out`, messages on `err`,
// which is a terminal when `terminal` (the progress line goes there only
// then).
struct Io {
    std::ostream &out;
    std::ostream &err;
    bool terminal = false;
};

// A message of the program's (the window's words) in the code page's bytes;
// where the code page cannot hold it (a locale of ASCII only), in UTF-8.
std::string textOf(const QString &text, const platform::CodePage &codePage);

// Writes `message` to `err`, ending with a newline.
void say(std::ostream &err, const QString &message, const platform::CodePage &codePage);

// One JSON document, written as it goes: no tree of the whole held in memory
// for a list of a hundred thousand files. The caller opens and closes
// objects and arrays in order; commas are the writer's.
class JsonWriter {
public:
    explicit JsonWriter(std::ostream &out) : out_(out) {}
    void beginObject();
    void endObject();
    void beginArray(std::string_view key = {});
    void endArray();
    // An object as the value of `key` (inside an object) or an element.
    void beginObject(std::string_view key);
    void number(std::string_view key, std::uint64_t value);
    void boolean(std::string_view key, bool value);
    void string(std::string_view key, std::string_view utf8);
    // A name in the code page's bytes: `key` holds it as text (a byte the
    // code page does not read as a character shows as U+FFFD), `key`_hex
    // holds its bytes, two lowercase hex digits each, which give the name
    // back whole.
    void name(std::string_view key, std::string_view bytes, const platform::CodePage &codePage);
    // Ends the document with a newline.
    void end();

private:
    void key(std::string_view key);
    void separate();
    void quoted(std::string_view utf8);

    std::ostream &out_;
    bool first_ = true;
};

// The bytes as lowercase hex digits, two a byte.
std::string hexOf(std::string_view bytes);

} // namespace cli
