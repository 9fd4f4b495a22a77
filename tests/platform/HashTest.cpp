#include "platform/Hash.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

// The published FNV-1a values: a temporary name made from a hash must read
// the same to every later build that looks for it.
TEST(HashTest, KnownValues)
{
    struct Case {
        std::string bytes;
        std::uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
        {std::string("\0\xff", 2), 0x0831c907b4ea2b60ull}, // bytes above 0x7f taken unsigned
    };
    for (const Case &c : cases)
        EXPECT_EQ(fnv1a(c.bytes), c.hash) << c.bytes;
}

TEST(HashTest, PiecesHashAsTheirWhole)
{
    Fnv1a pieces;
    pieces.add("foo", 3);
    pieces.add("", 0);
    pieces.add("bar", 3);
    EXPECT_EQ(pieces.value(), fnv1a("foobar"));
    EXPECT_NE(fnv1a("ab"), fnv1a("ba"));
}

} // namespace
