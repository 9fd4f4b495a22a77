/*
 * Finds the data folder from the environment and makes sure a database stands in it. A missing one
 * is built under a name of this process's own and then hard-linked into place, so a file that is
 * already there, or that another process links first, is never replaced.
 */
#include "store/DataLocation.h"

#include "store/DataError.h"
#include "store/FileTable.h"
#include "store/Schema.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace store {

namespace {

std::string variable(const char *name)
{
    const char *value = std::getenv(name);
    // An unset variable reads as empty, so unset and empty are treated alike.
    return value ? value : "";
}

} // namespace

std::string defaultDataDirectory()
{
    const std::string xdg = variable("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return xdg + "/namelot";
    const std::string home = variable("HOME");
    if (home.empty())
        return {};
    return home + "/.local/share/namelot";
}

std::string defaultDatabase()
{
    namespace fs = std::filesystem;
    const std::string directory = defaultDataDirectory();
    if (directory.empty())
        throw DataError(QStringLiteral("Neither XDG_DATA_HOME nor HOME names the data folder"));
    const std::string path = directory + '/' + filetable::databaseFile.toStdString();
    std::error_code ec;
    // symlink_status sees a dangling link as standing, and it is left alone; an error in the check
    // reads as absent, so the file is made.
    if (fs::exists(fs::symlink_status(path, ec)))
        return path;
    fs::create_directories(directory, ec);
    if (ec)
        throw DataError(
            QStringLiteral("%1: %2").arg(QFile::decodeName(directory.c_str()), QString::fromStdString(ec.message())));
    const std::string making = directory + "/.Namelot.mdb." + std::to_string(::getpid()) + ".new";
    // Clears a leftover from an earlier process that had the same id.
    fs::remove(making, ec);
    createEmptyDatabase(QFile::decodeName(making.c_str()));
    // A link never overwrites: when the name is taken it fails with file_exists, and the working
    // name is removed in either case.
    fs::create_hard_link(making, path, ec);
    std::error_code removing;
    fs::remove(making, removing);
    // Another program made it first: its database is the one.
    if (ec && ec != std::errc::file_exists)
        throw DataError(
            QStringLiteral("%1: %2").arg(QFile::decodeName(path.c_str()), QString::fromStdString(ec.message())));
    return path;
}

} // namespace store
