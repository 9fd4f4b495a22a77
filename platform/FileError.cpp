/*
 * Gives the FileError values a category of their own with fixed messages. It also maps any error
 * code to a Windows-style number by a linear search of (category, value, code) rows. Category
 * equality compares object addresses, so both rely on the single category object that
 * fileErrorCategory returns.
 */
#include "platform/FileError.h"

#include <cerrno>
#include <string>

namespace platform {

namespace {

class FileErrorCategory : public std::error_category {
public:
    const char *name() const noexcept override { return "namelot.file"; }
    std::string message(int value) const override
    {
        // Searched in order; a value not in the list, such as 0, gets the fallback text.
        static const struct {
            FileError error;
            const char *text;
        } messages[] = {
            {FileError::SameFile, "the new name designates the file itself"},
            {FileError::NotRegularFile, "not a regular file"},
            {FileError::ReadOnlyTarget, "the file to be replaced is read-only"},
            {FileError::ReadOnlyFile, "the file is read-only"},
            {FileError::TargetKept, "the file of the new name is to be kept"},
            {FileError::OverwritesListedFile, "the new name would overwrite a listed file"},
            {FileError::ChangedSince, "the file has changed since it was copied"},
        };
        for (const auto &message : messages)
            if (static_cast<int>(message.error) == value)
                return message.text;
        return "unknown file error";
    }
};

} // namespace

const std::error_category &fileErrorCategory()
{
    // One object for the process, so every code made here compares equal in category to the rows
    // below.
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError e)
{
    return {static_cast<int>(e), fileErrorCategory()};
}

std::uint32_t windowsErrorCode(std::error_code ec)
{
    if (!ec)
        return 0;

    struct Row {
        const std::error_category &category;
        int value;
        std::uint32_t code;
    };
    const std::error_category &file = fileErrorCategory();
    const std::error_category &os = std::generic_category();
    // Built once, on the first call; several errno values may share a code, as EMFILE and ENFILE
    // share 4.
    static const Row table[] = {
        {os, ENOENT, 2},
        {os, ENOTDIR, 3},
        {os, EMFILE, 4},
        {os, ENFILE, 4},
        {os, EACCES, 5},
        {os, EPERM, 5},
        {os, EROFS, 5},
        {os, EISDIR, 5},
        {file, static_cast<int>(FileError::NotRegularFile), 5},
        {file, static_cast<int>(FileError::ReadOnlyTarget), 5},
        {file, static_cast<int>(FileError::ReadOnlyFile), 5},
        {os, EXDEV, 17},
        {file, static_cast<int>(FileError::SameFile), 32},
        {os, ETXTBSY, 32},
        {file, static_cast<int>(FileError::TargetKept), 80},
        {file, static_cast<int>(FileError::OverwritesListedFile), 80},
        {os, EEXIST, 80},
        {os, ENOSPC, 112},
        {os, EDQUOT, 112},
        {os, EINVAL, 123},
        {os, EILSEQ, 123},
        {os, EBUSY, 170},
        {os, ENAMETOOLONG, 206},
        {os, EFBIG, 223},
        {file, static_cast<int>(FileError::ChangedSince), 1006},
        {os, EIO, 1117},
        {os, ECANCELED, 1223},
        {os, ELOOP, 1921},
    };

    // Codes from the OS may come in either standard category; on this system
    // both hold errno values.
    const std::error_category *category = &ec.category();
    // Folded into the generic category so each errno needs only one row: ENOENT in the system
    // category finds the row {os, ENOENT, 2} and gives 2.
    if (*category == std::system_category())
        category = &os;
    // A FileError value matches only a row of the file category, never an errno of the same
    // number.
    for (const Row &row : table)
        if (row.category == *category && row.value == ec.value())
            return row.code;
    return 31;
}

} // namespace platform
