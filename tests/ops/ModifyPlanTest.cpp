#include "OpsFixture.h"

#include "ops/ModifyPlan.h"
#include "platform/FileOps.h"

#include <algorithm>

#include <unistd.h>

namespace ops {

void PrintTo(ModifyPlan::Clash clash, std::ostream *os)
{
    const char *names[] = {"None", "ListedName", "SharedNewName"};
    *os << names[int(clash)];
}

} // namespace ops

using namespace opstest;
using Clash = ops::ModifyPlan::Clash;

namespace {

class ModifyPlanTest : public ListedDirectoryFixture {
protected:
    // The list holding `names` in this order, each an existing file.
    void listNames(const std::vector<std::string> &names)
    {
        for (const std::string &n : names)
            if (!exists(dir / n))
                writeFile(dir / n, "content of " + n);
        db.addRows(names, true);
        ASSERT_TRUE(refresh());
    }

    ops::ModifyPlan plan(const std::string &target, const std::string &replacement)
    {
        return ops::ModifyPlan(list, dir.path(), target, replacement, utf8);
    }

    static platform::FileIdentity identity(const std::string &path)
    {
        return *platform::identityOf(path, platform::Links::NoFollow);
    }
};

// One entry per row, in the list's order: its row, the listed file and the
// new name, both in the listed directory.
TEST_F(ModifyPlanTest, EntriesFollowTheRowsOfTheList)
{
    listNames({"a1", "xa_a", "a1"});
    const ops::ModifyPlan p = plan("a", "sub/b");
    ASSERT_EQ(p.entries().size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a1", "sub/b1"}, {"xa_a", "xsub/b_sub/b"}, {"a1", "sub/b1"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.entries()[i].row, int(i));
        EXPECT_EQ(p.entries()[i].oldPath, dir / expected[i].first);
        EXPECT_EQ(p.entries()[i].newPath, dir / expected[i].second);
    }
    EXPECT_EQ(p.firstClash(), nullptr);
}

// What the check by names finds at each row:
//   ListedName     the new name is another listed file's name (any spelling)
//   SharedNewName  an earlier row of another name has the same new name
struct ClashCase {
    const char *label;
    std::vector<std::string> names;
    std::string target, replacement;
    std::vector<Clash> expected;
};

void PrintTo(const ClashCase &c, std::ostream *os)
{
    *os << c.label;
}

class ModifyPlanClashTest : public ModifyPlanTest, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(ModifyPlanClashTest, FoundAtEachRow)
{
    const ClashCase &c = GetParam();
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    listNames(c.names);
    const ops::ModifyPlan p = plan(c.target, c.replacement);
    ASSERT_EQ(p.entries().size(), c.expected.size());
    std::vector<Clash> found;
    for (const ops::ModifyPlan::Entry &e : p.entries())
        found.push_back(e.clash);
    EXPECT_EQ(found, c.expected);
    const auto first = std::find_if(c.expected.begin(), c.expected.end(), [](Clash k) { return k != Clash::None; });
    EXPECT_EQ(p.firstClash(),
              first == c.expected.end() ? nullptr : &p.entries()[std::size_t(first - c.expected.begin())]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyPlanClashTest,
    ::testing::Values(
        ClashCase{"NoneAtAll", {"a1", "a2"}, "a", "b", {Clash::None, Clash::None}},
        ClashCase{"NameKeptIsNoClash", {"v01", "v02", "v03"}, "3", "2", {Clash::None, Clash::None, Clash::ListedName}},
        ClashCase{"SameNameListedTwice", {"a1", "a1"}, "a", "b", {Clash::None, Clash::None}},
        ClashCase{"TwoNamesShareOne", {"Abc", "aBC", "ABC"}, "abc", "X",
                  {Clash::None, Clash::SharedNewName, Clash::SharedNewName}},
        ClashCase{"OtherSpellingOfAListedName", {"a", "ba"}, "a", "./ba", {Clash::ListedName, Clash::None}},
        ClashCase{"TwoSpellingsOfOneNewName", {"ab", "aab"}, "a", "./", {Clash::None, Clash::SharedNewName}},
        ClashCase{"SpellingThroughASubdirectory", {"ab", "b"}, "a", "sub/../",
                  {Clash::ListedName, Clash::SharedNewName}},
        ClashCase{"SameNameInASubdirectory", {"ab", "b"}, "a", "sub/", {Clash::None, Clash::None}}),
    [](const ::testing::TestParamInfo<ClashCase> &info) { return std::string(info.param.label); });

// A list without the name column names no file.
TEST_F(ModifyPlanTest, ListWithoutTheNameColumnHasNoEntries)
{
    db.addRows({"a1"}, true);
    ASSERT_TRUE(ReopenQuery(&list, QStringLiteral("Select FileIndex, FileEnable From Kelvara"), openFailed));
    ASSERT_EQ(list.recordCount(), 1);
    EXPECT_TRUE(plan("a", "b").entries().empty());
    EXPECT_EQ(plan("a", "b").firstClash(), nullptr);
}

// What only the files can tell: an entry at a new name that is a listed file
// under a name of its own (a hard link here) is kept, and so is the copy the
// run made of another file; anything else may be replaced, including the
// copy of the same file listed twice.
TEST_F(ModifyPlanTest, MayReplaceKeepsListedFilesAndCopiesOfOthers)
{
    listNames({"x1", "y1", "x1", "z1"});
    ASSERT_EQ(link((dir / "y1").c_str(), (dir / "x2").c_str()), 0);
    writeFile(dir / "unlisted", "unlisted");
    ops::ModifyPlan p = plan("1", "2");
    ASSERT_EQ(p.firstClash(), nullptr);

    EXPECT_FALSE(p.mayReplace(0, identity(dir / "x2")));
    EXPECT_FALSE(p.mayReplace(0, identity(dir / "z1")));
    EXPECT_TRUE(p.mayReplace(0, identity(dir / "unlisted")));

    ASSERT_EQ(unlink((dir / "x2").c_str()), 0);
    ASSERT_FALSE(platform::copyFile(dir / "x1", dir / "x2"));
    p.copied(0);
    ASSERT_FALSE(platform::copyFile(dir / "y1", dir / "y2"));
    p.copied(1);
    // Row 2 lists x1 again: its copy may be made again.
    EXPECT_TRUE(p.mayReplace(2, identity(dir / "x2")));
    // The copy of y1 reached under row 3's new name.
    ASSERT_EQ(link((dir / "y2").c_str(), (dir / "z2").c_str()), 0);
    EXPECT_FALSE(p.mayReplace(3, identity(dir / "z2")));
    EXPECT_TRUE(p.mayReplace(3, identity(dir / "unlisted")));
}

// The identities are gathered at the first taken name: copies made before
// then count as well.
TEST_F(ModifyPlanTest, CopiesMadeBeforeTheFirstTakenNameAreKnown)
{
    listNames({"y1", "z1"});
    ops::ModifyPlan p = plan("1", "2");
    ASSERT_FALSE(platform::copyFile(dir / "y1", dir / "y2"));
    p.copied(0);
    ASSERT_EQ(link((dir / "y2").c_str(), (dir / "z2").c_str()), 0);
    EXPECT_FALSE(p.mayReplace(1, identity(dir / "z2")));
}

} // namespace
