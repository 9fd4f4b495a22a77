#pragma once

#include "ops/ListOrigin.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class CodePage;
}
namespace ops {
class Progress;
}
namespace store {
class Dataset;
namespace filetable {
class RowValues;
}
} // namespace store

namespace ops {

struct SearchResult {
    enum class Outcome {
        EmptyDirectory, // nothing done; the handler asks for a directory
        EmptyTarget,    // nothing done; the handler asks for a target
        NotStarted,     // the directory could not be read (at its start or part way); store untouched
        Listed,         // the table holds the new list
    };
    Outcome outcome;
    // For Listed: the enumerated directory, made absolute when the search ran.
    std::string directory;
    int listed = 0;
    // For NotStarted: why, as the code the user is shown.
    std::uint32_t code = 0;
    // For Listed: the rows the search enabled, for ListOrigin.
    std::uint64_t fingerprint = 0;

    ListOrigin origin() const { return {directory, fingerprint}; }
};

// Fills the file-list table from `directory`: the names holding `target`
// (letter case of single-byte characters ignored) go into the rows of the scratch query in the
// order it returns them, enabled, new rows added when they run out, and every
// later row disabled. Errors of the data layer propagate; every row written
// before one stays written. The caller refreshes the list afterwards (not
// after EmptyDirectory or EmptyTarget).
//
// A text that the code page cannot hold comes as nullopt: such a directory
// cannot be enumerated (code 123), and such a target is in no name, so the
// search lists nothing.
//
// `progress` hears of every entry read; when it asks to stop, the enumeration
// ends there and the entries read so far are listed as any others.
SearchResult searchFiles(store::Dataset &scratch, const std::optional<std::string> &directory,
                         const std::optional<std::string> &target, const platform::CodePage &codePage,
                         Progress *progress = nullptr);

// The rows a list was written into: how many, and their fingerprint (for
// ListOrigin).
struct WrittenList {
    int count = 0;
    std::uint64_t fingerprint = 0;
};

// Where a search or an undo writes its list: the names `next` yields, then
// `whole` (when given) asked whether they were all (see writeList below).
// Nullopt when nothing was written.
using ListWriter = std::function<std::optional<WrittenList>(const std::function<bool(std::string_view &name)> &next,
                                                            const std::function<bool()> &whole)>;

// The search above, its list written by `write`.
SearchResult searchFiles(const ListWriter &write, const std::optional<std::string> &directory,
                         const std::optional<std::string> &target, const platform::CodePage &codePage,
                         Progress *progress = nullptr);

// A list held apart from the file-list table, in `rows`, under keys that no
// row of the table has (store::filetable::detachedKey): a run over it
// disables no row, so that a program beside the window leaves the window's
// list as it is. `rows` is emptied first; `whole` false empties it again.
ListWriter writeApart(store::filetable::RowValues &rows);

// Writes a list into the file-list table the way the search does: the names
// that `next` yields (it sets its argument and returns true, or returns false
// when there are no more) go into the rows of the scratch query in the order
// it returns them, enabled, new rows added when they run out, and every later
// row disabled; one transaction for all of it. A name need only stay valid
// until `next` is called again. Errors of the data layer propagate; every row
// written before one stays written. The caller refreshes the list afterwards.
// `whole`, when given, is asked once `next` has no more: false rolls every
// write back, and the table keeps the list it had (nullopt).
std::optional<WrittenList> writeList(store::Dataset &scratch, const std::function<bool(std::string_view &name)> &next,
                                     const std::function<bool()> &whole = {});

} // namespace ops
