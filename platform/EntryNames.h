#pragma once

#include <string>
#include <string_view>

// The rules a name meets before the program hands it to the system or keeps
// it in its journal, in one place: the search, the run's plan, the copies
// and the journal all ask them.
namespace platform {

// One entry of a directory: not empty, not "." or "..", no "/", no NUL byte.
// What an old name (a listed entry) must be.
bool isBareName(std::string_view name);

// One or more bare names joined by "/" (a leading "./" allowed), never "."
// or "..": a name that stays below the directory it is resolved in. What a
// new name must be.
bool isNameBelow(std::string_view name);

// `name` as a call relative to a directory's descriptor must be given it.
// Joined to the directory's path, a name beginning with "/" was still below
// the directory; relative to a descriptor, it would name a file anywhere.
std::string belowDirectory(std::string name);

// The name, in the target's directory, of the temporary file of a copy to a
// file named `base`: ".<base>.namelot-tmp", or a hash of `base` in place of it
// when that would be longer than a name may be.
std::string copyTemporaryName(std::string_view base);
// Whether `name` has the form of such a temporary name: the copy's own,
// which it removes, and which the search never lists.
bool isCopyTemporaryName(std::string_view name);

} // namespace platform
