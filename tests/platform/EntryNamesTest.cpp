#include "platform/EntryNames.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

using namespace std::string_literals;

// The names the program may act on: anything that could reach outside the
// listed directory, or be cut short at a system call, is neither.
TEST(EntryNamesTest, BareNamesAndNamesBelowTheDirectory)
{
    struct Case {
        std::string name;
        bool bare, below;
    };
    const Case cases[] = {
        {"a.txt", true, true},        {".hidden", true, true},
        {"...", true, true},          {"名字.txt", true, true},
        {"", false, false},           {".", false, false},
        {"..", false, false},         {"a\0b"s, false, false},
        {"sub/a.txt", false, true},   {"./a.txt", false, true},
        {"a/b/c", false, true},       {"/a.txt", false, false},
        {"../a.txt", false, false},   {"sub/../a.txt", false, false},
        {"sub//a.txt", false, false}, {"sub/", false, false},
        {"./", false, false},         {"./.", false, false},
        {"sub/a\0b"s, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isBareName(c.name), c.bare) << c.name;
        EXPECT_EQ(isNameBelow(c.name), c.below) << c.name;
    }
}

// Relative to a directory's descriptor, a name beginning with "/" would be
// taken from the root; it is kept below the directory instead.
TEST(EntryNamesTest, ANameFromTheRootIsKeptBelowTheDirectory)
{
    EXPECT_EQ(belowDirectory("/a.txt"), "./a.txt");
    EXPECT_EQ(belowDirectory("//a"), ".//a");
    EXPECT_EQ(belowDirectory("a.txt"), "a.txt");
    EXPECT_EQ(belowDirectory("sub/a.txt"), "sub/a.txt");
    EXPECT_EQ(belowDirectory(""), "");
}

} // namespace
