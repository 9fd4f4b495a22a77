// MakeNewName and the search's match over realistic names, in GBK and in
// UTF-8, reported as bytes of names per second. No target: these tell where
// the per-name cost stands next to the file system and the store.

#include "BenchCommon.h"

#include "ops/NameRules.h"
#include "platform/CodePage.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

struct Names {
    platform::CodePage codePage;
    std::vector<std::string> names;
    std::int64_t bytes = 0;

    explicit Names(const char *codePageName) : codePage(platform::CodePage::byName(codePageName))
    {
        for (int i = 0; i < 4096; ++i) {
            names.push_back(encode(bench::searchName(i)));
            bytes += std::int64_t(names.back().size());
        }
    }
    std::string encode(const std::string &utf8) const { return codePage.encode(QString::fromStdString(utf8)).value(); }
};

const Names &namesIn(const char *codePageName)
{
    static const Names gbk("GBK");
    static const Names utf8("UTF-8");
    return std::string_view(codePageName) == "GBK" ? gbk : utf8;
}

// `target` and `replacement` are UTF-8 here and turned into the code page's
// bytes, as the window turns the boxes' texts.
void makeNewName(benchmark::State &state, const char *codePageName, const char *target, const char *replacement)
{
    const Names &n = namesIn(codePageName);
    const std::string t = n.encode(target);
    const std::string r = n.encode(replacement);
    for (auto _ : state) {
        for (const std::string &name : n.names)
            benchmark::DoNotOptimize(ops::MakeNewName(name, t, r, n.codePage));
    }
    state.SetBytesProcessed(state.iterations() * n.bytes);
}

void nameMatches(benchmark::State &state, const char *codePageName, const char *target)
{
    const Names &n = namesIn(codePageName);
    const std::string t = n.codePage.foldCase(n.encode(target));
    std::size_t listed = 0;
    for (auto _ : state) {
        for (const std::string &name : n.names)
            listed += ops::nameMatches(name, t, n.codePage);
        benchmark::DoNotOptimize(listed);
    }
    state.SetBytesProcessed(state.iterations() * n.bytes);
}

BENCHMARK_CAPTURE(makeNewName, GBK_ascii, "GBK", "img", "pic");
BENCHMARK_CAPTURE(makeNewName, GBK_chinese, "GBK", "报告", "总结");
BENCHMARK_CAPTURE(makeNewName, UTF8_ascii, "UTF-8", "img", "pic");
BENCHMARK_CAPTURE(makeNewName, UTF8_chinese, "UTF-8", "报告", "总结");
BENCHMARK_CAPTURE(nameMatches, GBK_ascii, "GBK", "img");
BENCHMARK_CAPTURE(nameMatches, GBK_chinese, "GBK", "报告");
BENCHMARK_CAPTURE(nameMatches, GBK_none, "GBK", "zqx");
BENCHMARK_CAPTURE(nameMatches, UTF8_ascii, "UTF-8", "img");
BENCHMARK_CAPTURE(nameMatches, UTF8_chinese, "UTF-8", "报告");
BENCHMARK_CAPTURE(nameMatches, UTF8_none, "UTF-8", "zqx");

} // namespace

BENCHMARK_MAIN();
