#include "platform/Directory.h"
#include "platform/FaultHook.h"
#include "platform/ListedNames.h"

#include "HookScope.h"
#include "MountedImage.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace platform;

namespace {

Directory opened(const std::string &path)
{
    std::error_code ec;
    Directory directory = Directory::open(path, ec);
    EXPECT_FALSE(ec) << ec.message();
    return directory;
}

// Enough entries that the table grows several times over while it is read.
constexpr int kMany = 3000;

class ListedNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"a.txt", "B.TXT", ".hidden", "名字.txt"})
            writeFile(dir / name, "x");
        std::filesystem::create_directory(dir / "sub");
        for (int i = 0; i < kMany; ++i)
            writeFile(dir / ("n" + std::to_string(i)), "");
        directory = opened(dir.path());
        if (!namesExact(directory))
            GTEST_SKIP() << "the temporary directory's file system is not known to tell names apart byte for byte";
    }
    void checkListed(const ListedNames &listed);
    TempDir dir;
    Directory directory;
};

// Only a name the listing surely lacks may skip its lookup: anything else
// must be looked up, however it is spelt. So whether the table
// grows while it is read, was made for fewer entries than there are, or
// for all of them at once.
TEST_F(ListedNamesTest, OnlyNamesTheListingLacksAreSurelyAbsent)
{
    for (const std::size_t expected : {std::size_t(0), std::size_t(1500), std::size_t(kMany + 5)})
        checkListed(ListedNames(directory, expected));
}

void ListedNamesTest::checkListed(const ListedNames &listed)
{
    ASSERT_TRUE(listed.known());
    struct Case {
        std::string name;
        bool absent;
    };
    const Case cases[] = {
        {"a.txt", false},
        {"B.TXT", false},
        {".hidden", false},
        {"名字.txt", false},
        {"sub", false},
        {".", false},
        {"..", false},
        {"n0", false},
        {"n2999", false},
        {"b.txt", true},
        {"A.TXT", true},
        {"n3000", true},
        {"名字.TXT", true},
        // Its lookup fails with ENAMETOOLONG, which the caller must see.
        {std::string(300, 'x'), false},
        // Not one component: resolved through other directories.
        {"sub/a.txt", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listed.surelyAbsent(c.name), c.absent) << c.name;
    for (int i = 0; i < kMany; ++i)
        ASSERT_FALSE(listed.surelyAbsent("n" + std::to_string(i))) << i;
}

// The listing's inode numbers are the files' own here; a name it lacks has
// none.
TEST_F(ListedNamesTest, InodeNumbersAreThoseOfTheListedFiles)
{
    const ListedNames listed(directory);
    for (const std::string name : {"a.txt", "B.TXT", "n0", "n2999"}) {
        struct stat st;
        ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(listed.inodeOf(name), std::uint64_t(st.st_ino)) << name;
    }
    EXPECT_EQ(listed.inodeOf("b.txt"), 0u);
    EXPECT_EQ(listed.inodeOf(std::string(300, 'x')), 0u);
}

// A listing cut short by a read error could lack any name: nothing is
// taken as absent then.
TEST_F(ListedNamesTest, AListingCutShortKnowsNothing)
{
    struct FailsPartWay : FaultHook {
        int entries = 0;
        std::error_code beforeNextEntry(const std::string &) override
        {
            return ++entries > 10 ? std::make_error_code(std::errc::io_error) : std::error_code();
        }
    } hook;
    HookScope scope(&hook);
    const ListedNames listed(directory);
    EXPECT_FALSE(listed.known());
    EXPECT_FALSE(listed.surelyAbsent("n3000"));
    EXPECT_FALSE(listed.surelyAbsent("nothing-like-it"));
}

// On a card, "A.TXT" is the entry listed as "a.txt": no name is ever
// taken as absent there.
TEST(ListedNamesCardTest, AFileSystemThatIgnoresLetterCaseKnowsNothing)
{
    MountedImage card(MountedImage::Kind::ExFat);
    if (!card.ready())
        GTEST_SKIP() << card.whyNot();
    writeFile(card / "a.txt", "x");
    const Directory directory = opened(card.path());
    EXPECT_FALSE(namesExact(directory));
    const ListedNames listed(directory);
    EXPECT_FALSE(listed.known());
    EXPECT_FALSE(listed.surelyAbsent("A.TXT"));
}

} // namespace
