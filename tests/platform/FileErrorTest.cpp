/*
 * Tests windowsErrorCode, which maps errno values from the generic and system categories, as well
 * as FileError values, to numeric codes. Many errno values may share one code, and a value from an
 * unrelated category is not read as an errno. It also checks that fileErrorCategory gives each
 * FileError its own message.
 */
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <set>
#include <string>

using namespace platform;

namespace {

std::error_code errnoCode(int e)
{
    return {e, std::generic_category()};
}

TEST(WindowsErrorCodeTest, Table)
{
    // An empty code gives 0. The same errno gives the same code in either category, and 31 is
    // expected both for EPROTO and for a code from another category.
    struct Case {
        std::error_code ec;
        std::uint32_t code;
    } cases[] = {
        {{}, 0},
        {errnoCode(ENOENT), 2},
        {errnoCode(ENOTDIR), 3},
        {errnoCode(EMFILE), 4},
        {errnoCode(ENFILE), 4},
        {errnoCode(EACCES), 5},
        {errnoCode(EPERM), 5},
        {errnoCode(EROFS), 5},
        {errnoCode(EISDIR), 5},
        {FileError::NotRegularFile, 5},
        {FileError::ReadOnlyTarget, 5},
        {FileError::ReadOnlyFile, 5},
        {errnoCode(EXDEV), 17},
        {FileError::SameFile, 32},
        {errnoCode(ETXTBSY), 32},
        {FileError::TargetKept, 80},
        {FileError::OverwritesListedFile, 80},
        {errnoCode(EEXIST), 80},
        {errnoCode(ENOSPC), 112},
        {errnoCode(EDQUOT), 112},
        {errnoCode(EINVAL), 123},
        {errnoCode(EILSEQ), 123},
        {errnoCode(EBUSY), 170},
        {errnoCode(ENAMETOOLONG), 206},
        {errnoCode(EFBIG), 223},
        {FileError::ChangedSince, 1006},
        {errnoCode(EIO), 1117},
        {errnoCode(ECANCELED), 1223},
        {errnoCode(ELOOP), 1921},
        {errnoCode(EPROTO), 31},
        {std::error_code(ENOENT, std::system_category()), 2},
        {std::error_code(ENOSPC, std::system_category()), 112},
        // Equal numbers in another category are not errno values.
        {std::make_error_code(std::future_errc::broken_promise), 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ec.category().name() + std::string(" ") + std::to_string(c.ec.value()));
        EXPECT_EQ(windowsErrorCode(c.ec), c.code);
    }
}

// Each value says what went wrong in words of its own (a value the category
// forgot would read "unknown file error").
TEST(FileErrorTest, EachValueHasAMessageOfItsOwn)
{
    std::set<std::string> messages;
    // A repeated message fails the set insert, which makes the check fail for that value.
    for (const FileError e :
         {FileError::SameFile, FileError::NotRegularFile, FileError::ReadOnlyTarget, FileError::ReadOnlyFile,
          FileError::TargetKept, FileError::OverwritesListedFile, FileError::ChangedSince}) {
        const std::error_code ec = e;
        SCOPED_TRACE(ec.value());
        EXPECT_EQ(ec.category(), fileErrorCategory());
        EXPECT_NE(ec.message(), "unknown file error");
        EXPECT_TRUE(messages.insert(ec.message()).second) << ec.message();
    }
}

} // namespace
