// Grouping a git-trees listing of 100,000 entries, next to parsing the same
// JSON alone. Goal: the whole crawl costs at most twice the parse.
#include <benchmark/benchmark.h>

#include <string>

#include "remote/tree_crawl.h"

namespace {

// Built on the first call and shared afterwards. Both benchmarks fetch it before their loops, so
// neither times the building.
const std::string& TreeBody() {
  static const std::string body = [] {
    orvane::Json tree = orvane::Json::array();
    const char* kinds[] = {".skel", ".atlas", ".png", "_2.png"};
    // Each round adds five entries, one folder and four files, so the loop ends after 20,000
    // rounds with exactly 100,000 entries.
    for (int i = 0; tree.size() < 100000; ++i) {
      // Every tenth folder goes under chars/ and the rest under v3/Character/, so both wanted
      // folders have matches. Every seventh gets an /aim level: i = 7 gives v3/Character/c7/aim.
      std::string folder = (i % 10 == 0 ? "chars/c" : "v3/Character/c") + std::to_string(i);
      if (i % 7 == 0) folder += "/aim";
      tree.push_back({{"path", folder}, {"mode", "040000"}, {"type", "tree"}, {"sha", std::string(40, 'a')}});
      for (const char* kind : kinds)
        tree.push_back({{"path", folder + "/c" + std::to_string(i) + kind},
                        {"mode", "100644"},
                        {"type", "blob"},
                        {"sha", std::string(40, 'b')},
                        {"size", 12345},
                        {"url", "https://api.github.com/repos/o/r/git/blobs/" + std::string(40, 'b')}});
    }
    return orvane::Json{{"sha", "x"}, {"url", "u"}, {"tree", tree}, {"truncated", false}}.dump();
  }();
  return body;
}

void BM_ParseOnly(benchmark::State& state) {
  const std::string& body = TreeBody();
  for (auto _ : state) {
    orvane::Json parsed = orvane::Json::parse(body);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_Crawl(benchmark::State& state) {
  const std::string& body = TreeBody();
  const std::vector<std::string> folders = {"v3/Character", "chars/"};
  // The paths built above contain "/aim/" but never "_sd", so the second pattern has no text to
  // match.
  const std::vector<orvane::MappingRule> rules = {{"1", "Aim", "/aim/"}, {"2", "SD", "_sd"}};
  for (auto _ : state) {
    // The crawl takes the raw text, so its time includes the parsing that BM_ParseOnly measures
    // alone.
    orvane::TreeCrawl crawl = orvane::CrawlTreeBody(body, "https://cdn.jsdelivr.net/gh/o/r@main/", folders, rules);
    benchmark::DoNotOptimize(crawl);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Crawl)->Unit(benchmark::kMillisecond);

}  // namespace
