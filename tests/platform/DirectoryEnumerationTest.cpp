#include "platform/DirectoryEnumeration.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::DirectoryEnumeration;

namespace {

std::multiset<std::string> enumerate(const std::string &directory)
{
    std::multiset<std::string> names;
    DirectoryEnumeration e(directory);
    std::string_view name;
    while (e.next(name))
        names.insert(std::string(name));
    return names;
}

// A directory holding one entry of every kind the enumeration must pass on.
class DirectoryEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir / "plain.txt", "x");
        writeFile(dir / ".hidden", "x");
        ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
        writeFile(dir / "sub/inner.txt", "x");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        for (const std::string &name : odd)
            writeFile(dir / name, "x");
    }

    TempDir dir;
    const std::vector<std::string> odd = {
        "new\nline",
        "bad\xFF\xFE" "utf8",
        std::string(255, 'n'),
    };
    std::multiset<std::string> expected()
    {
        std::multiset<std::string> names = {".", "..", "plain.txt", ".hidden", "sub", "fifo"};
        names.insert(odd.begin(), odd.end());
        return names;
    }
};

TEST_F(DirectoryEnumerationTest, ListsEveryEntryOfOneLevelAsRawBytes)
{
    EXPECT_EQ(enumerate(dir.path()), expected());
}

TEST_F(DirectoryEnumerationTest, TrailingSlashIsHarmless)
{
    EXPECT_EQ(enumerate(dir.path() + "/"), expected());
}

TEST_F(DirectoryEnumerationTest, NoEntryForWhatIsNotADirectory)
{
    for (const std::string &path : {dir / "missing", dir / "plain.txt", dir / "fifo", std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(enumerate(path).empty());
    }
}

TEST_F(DirectoryEnumerationTest, CloseEndsTheEnumeration)
{
    DirectoryEnumeration e(dir.path());
    std::string_view name;
    ASSERT_TRUE(e.next(name));
    e.close();
    EXPECT_FALSE(e.next(name));
    e.close();
    EXPECT_FALSE(e.next(name));
}

} // namespace
