#include "OpsFixture.h"

#include "ops/ModifyPlan.h"
#include "platform/CopyFile.h"
#include "platform/Directory.h"
#include "platform/FileError.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <set>

#include <sys/stat.h>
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

    // The list's rows as the window hands them on; each plan keeps its own.
    const store::filetable::Rows &listedRows() { return kept_.emplace_back(store::filetable::rowsOf(list)); }

    ops::ModifyPlan plan(const std::string &target, const std::string &replacement)
    {
        return ops::ModifyPlan(listedRows(), dir.path(), target, replacement, utf8);
    }

    std::deque<store::filetable::ListedRows> kept_;

    platform::Directory open()
    {
        std::error_code ec;
        platform::Directory d = platform::Directory::open(dir.path(), ec);
        EXPECT_FALSE(ec);
        return d;
    }
};

// One entry per row, in the list's order: the name as listed and the new
// name, both relative to the listed directory.
TEST_F(ModifyPlanTest, EntriesFollowTheRowsOfTheList)
{
    listNames({"a1", "xa_a", "a1"});
    const ops::ModifyPlan p = plan("a", "sub/b");
    ASSERT_EQ(p.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {{"a1", "sub/b1"},
                                                                       {"xa_a", "xsub/b_sub/b"},
                                                                       {"a1", "sub/b1"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.oldName(i), expected[i].first);
        EXPECT_EQ(p.newName(i), expected[i].second);
    }
    EXPECT_EQ(p.firstClash(), std::nullopt);
    // The same name and new name again: one file, made and deleted once.
    EXPECT_EQ(std::vector<bool>({p.repeats(0), p.repeats(1), p.repeats(2)}), std::vector<bool>({false, false, true}));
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
    ASSERT_EQ(p.size(), c.expected.size());
    std::vector<Clash> found;
    for (std::size_t i = 0; i < p.size(); ++i)
        found.push_back(p.clash(i));
    EXPECT_EQ(found, c.expected);
    const auto first = std::find_if(c.expected.begin(), c.expected.end(), [](Clash k) { return k != Clash::None; });
    EXPECT_EQ(p.firstClash(), first == c.expected.end()
                                  ? std::nullopt
                                  : std::optional<std::size_t>(std::size_t(first - c.expected.begin())));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyPlanClashTest,
    ::testing::Values(
        ClashCase{"NoneAtAll", {"a1", "a2"}, "a", "b", {Clash::None, Clash::None}},
        ClashCase{"NameKeptIsNoClash", {"v01", "v02", "v03"}, "3", "2", {Clash::None, Clash::None, Clash::ListedName}},
        ClashCase{"SameNameListedTwice", {"a1", "a1"}, "a", "b", {Clash::None, Clash::None}},
        ClashCase{"TwoNamesShareOne",
                  {"Abc", "aBC", "ABC"},
                  "abc",
                  "X",
                  {Clash::None, Clash::SharedNewName, Clash::SharedNewName}},
        ClashCase{"OtherSpellingOfAListedName", {"a", "ba"}, "a", "./ba", {Clash::ListedName, Clash::None}},
        ClashCase{"TwoSpellingsOfOneNewName", {"ab", "aab"}, "a", "./", {Clash::None, Clash::SharedNewName}},
        ClashCase{
            "SpellingThroughASubdirectory", {"ab", "b"}, "a", "sub/../", {Clash::ListedName, Clash::SharedNewName}},
        ClashCase{"SameNameInASubdirectory", {"ab", "b"}, "a", "sub/", {Clash::None, Clash::None}},
        ClashCase{"LeadingSeparatorStaysBelow", {"ab", "b"}, "a", "/", {Clash::ListedName, Clash::SharedNewName}}),
    [](const ::testing::TestParamInfo<ClashCase> &info) { return std::string(info.param.label); });

// A list without the name column names no file.
TEST_F(ModifyPlanTest, ListWithoutTheNameColumnHasNoEntries)
{
    db.addRows({"a1"}, true);
    ASSERT_TRUE(reopen(list, QStringLiteral("Select FileIndex, FileEnable From Kelvara")));
    ASSERT_EQ(list.recordCount(), 1);
    EXPECT_EQ(plan("a", "b").size(), 0u);
    EXPECT_EQ(plan("a", "b").firstClash(), std::nullopt);
}

// What the look finds at the new name of a1 (b1), with xa and ya listed
// too: only an identical copy of a1, or a further name of a1 when the old
// file is to go, is what an earlier run made; anything else stops the run
// at that row. Nothing is changed by looking.
struct LookCase {
    const char *label;
    std::function<void(const TempDir &)> plant; // puts something at b1
    bool deleteOld;
    std::optional<std::uint32_t> stop; // the code; none when the run may go on
    ops::ModifyPlan::Standing standing = ops::ModifyPlan::Standing::Free;
};

void PrintTo(const LookCase &c, std::ostream *os)
{
    *os << c.label;
}

class ModifyPlanLookTest : public ModifyPlanTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(ModifyPlanLookTest, DecidesByWhatStandsAtTheNewName)
{
    const LookCase &c = GetParam();
    listNames({"xa", "a1", "ya"});
    c.plant(dir);
    const std::set<std::string> before = dir.names();
    const std::optional<platform::FileStamp> planted = platform::stampOf(dir / "b1");
    ops::ModifyPlan p = plan("a", "b");
    const platform::Directory d = open();

    const std::optional<ops::ModifyPlan::Stop> stop = p.look(d, c.deleteOld);

    ASSERT_EQ(stop.has_value(), c.stop.has_value());
    if (stop) {
        EXPECT_EQ(stop->entry, 1u);
        EXPECT_EQ(platform::windowsErrorCode(stop->error), *c.stop);
    } else {
        EXPECT_EQ(p.standing(1), c.standing);
        if (c.standing == ops::ModifyPlan::Standing::IdenticalCopy) {
            EXPECT_EQ(p.standingStamp(1), planted);
        }
    }
    EXPECT_EQ(p.standing(0), ops::ModifyPlan::Standing::Free);
    EXPECT_EQ(dir.names(), before);
    EXPECT_EQ(readFile(dir / "a1"), "content of a1");
}

const auto nothing = [](const TempDir &) {};
const auto file = [](const std::string &content, mode_t mode = 0644) {
    return [=](const TempDir &d) {
        writeFile(d / "b1", content);
        ASSERT_EQ(chmod((d / "b1").c_str(), mode), 0);
    };
};
const auto symbolicLink = [](const std::string &to) {
    return [=](const TempDir &d) { ASSERT_EQ(symlink(to.c_str(), (d / "b1").c_str()), 0); };
};
const auto hardLink = [](const std::string &of) {
    return [=](const TempDir &d) { ASSERT_EQ(link((d / of).c_str(), (d / "b1").c_str()), 0); };
};

INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyPlanLookTest,
    ::testing::Values(
        LookCase{"Free", nothing, true, std::nullopt}, LookCase{"UnrelatedFile", file("unrelated"), true, 80u},
        LookCase{"FileOfTheSameSizeOtherBytes", file("content of a2"), true, 80u},
        LookCase{"IdenticalCopy", file("content of a1"), true, std::nullopt, ops::ModifyPlan::Standing::IdenticalCopy},
        LookCase{"IdenticalCopyWithoutDelete", file("content of a1"), false, std::nullopt,
                 ops::ModifyPlan::Standing::IdenticalCopy},
        LookCase{"ReadOnlyIdenticalCopy", file("content of a1", 0444), true, 5u},
        LookCase{"LinkToAnIdenticalCopy",
                 [](const TempDir &d) {
                     writeFile(d / "elsewhere", "content of a1");
                     ASSERT_EQ(symlink("elsewhere", (d / "b1").c_str()), 0);
                 },
                 true, 80u},
        LookCase{"LinkToTheOldFile", symbolicLink("a1"), true, 32u},
        LookCase{"DanglingLink", symbolicLink("missing"), true, 80u},
        LookCase{"FurtherNameOfTheOldFile", hardLink("a1"), true, std::nullopt,
                 ops::ModifyPlan::Standing::AlreadyLinked},
        LookCase{"FurtherNameOfTheOldFileWithoutDelete", hardLink("a1"), false, 32u},
        LookCase{"FurtherNameOfAnotherListedFile", hardLink("ya"), true, 80u},
        LookCase{"Directory", [](const TempDir &d) { ASSERT_EQ(mkdir((d / "b1").c_str(), 0755), 0); }, true, 80u}),
    [](const ::testing::TestParamInfo<LookCase> &info) { return std::string(info.param.label); });

// The look stops at the first row, in the list's order, that must stop the
// run, whichever way each is found: by the names alone or by what stands at
// the new name (an unrelated b2 here).
TEST_F(ModifyPlanTest, LookStopsAtTheFirstRowThatMust)
{
    struct Case {
        const char *label;
        std::vector<std::string> names;
        std::string target, replacement;
        std::size_t entry;
        std::uint32_t code;
    };
    const std::vector<Case> cases = {
        {"taken before a NUL byte", {"a1", "a2", std::string("a3\0x", 4)}, "a", "b", 1, 80},
        {"NUL byte before a taken name", {std::string("a1\0x", 4), "a2"}, "a", "b", 0, 123},
        {"NUL byte in the new name", {"a1", "a2"}, "a", std::string("b\0", 2), 0, 123},
        {"temporary name", {"a1", "a2"}, "a1", platform::copyTemporaryName("b1"), 0, 123},
        {"name kept", {"x1", "a2"}, "a", "b", 0, 32},
        {"name kept, spelt otherwise", {"a1", "a2"}, "a1", "./a1", 0, 32},
        {"through a directory's parent", {"a1", "a2"}, "a1", "sub/../a1", 0, 123},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir fresh;
        for (const std::string &n : c.names)
            writeFile(fresh / n, "content of " + n);
        writeFile(fresh / "b2", "unrelated");
        ASSERT_EQ(mkdir((fresh / "sub").c_str(), 0755), 0);
        db.exec("DELETE FROM Kelvara");
        db.addRows(c.names, true);
        ASSERT_TRUE(refresh());
        std::error_code ec;
        const platform::Directory d = platform::Directory::open(fresh.path(), ec);
        ops::ModifyPlan p(listedRows(), fresh.path(), c.target, c.replacement, utf8);

        const std::optional<ops::ModifyPlan::Stop> stop = p.look(d, true);

        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->entry, c.entry);
        EXPECT_EQ(platform::windowsErrorCode(stop->error), c.code);
    }
}

} // namespace
