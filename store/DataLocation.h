#pragma once

#include <string>

namespace store {

// Where the installed program keeps Namelot.mdb: the folder "namelot" in
// $XDG_DATA_HOME when that is an absolute path, else in $HOME/.local/share
// (an unset, empty or relative XDG_DATA_HOME is not to be used). The menu's
// launcher (app/resources/namelot-launcher) runs the window there by the same
// rule, so that the window and the command share one journal. Empty when
// neither variable names a folder.
std::string defaultDataDirectory();

// The database in defaultDataDirectory(), made on first use: the folder with
// its parents, and an empty database where none stands. A file that stands
// there, whatever it holds, is left as it is. Two programs making it at once
// both end with the one database: it is made under a name of its own and
// then linked into place, never replacing. Throws DataError when the folder
// is unknown or the database cannot be made.
std::string defaultDatabase();

} // namespace store
