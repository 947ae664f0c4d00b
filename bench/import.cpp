// Import costs: version detection, grouping of a large folder, and the
// per-asset work of a recursive scan next to a bare walk that reads the same
// bytes (the scan should stay within twice the walk), also for a tree of
// 20,000 small assets scanned with the application's pacing.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/context.h"
#include "spine/detect_version.h"
#include "spine/group_assets.h"
#include "spine/spine_commons.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

// Binary mode keeps the bytes of a .skel fixture exactly as stored; the whole file is gathered
// through a string stream.
std::string ReadFixture(const std::string& rel) {
  std::ifstream in(std::string(ORVANE_FIXTURES) + "/spine/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Each search resumes just past the text put in, so a replacement that itself contains the
// searched text is not replaced again.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Temporary trees shared by all benchmarks, built once and removed at exit.
struct Trees {
  fs::path root;
  std::string bigWithVersion;  // 200 KiB JSON, version near the start
  std::string bigNoVersion;    // 200 KiB, nothing to find
  std::vector<std::string> flatFolder;  // listing of one folder of 1,000 assets
  std::string scanRoot;        // 2,000 asset folders
  std::string crowdRoot;       // 20,000 small skeletons, 100 to a folder
  static constexpr int kFlatAssets = 1000;
  static constexpr int kScanFolders = 2000;
  static constexpr int kCrowdAssets = 20000;

  // The constructor does all the file writing, so a benchmark that uses these trees times none of
  // it. Every path it hands out lies under root, which lets the destructor clean up with one
  // recursive removal.
  Trees() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string of our own
    // rather than a temporary.
    std::string tmpl = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    const std::string json = ReadFixture("4.1/coin/coin-pro.json");
    const std::string skel = ReadFixture("4.1/coin/coin-pro.skel");
    const std::string atlas = ReadFixture("4.1/coin/coin-pma.atlas");

    // Whole copies are appended until the text reaches 204,800 bytes, then it is cut to exactly
    // that size. The result is several documents run together and is not valid JSON as a whole,
    // but its start is that of the real fixture.
    std::string big = json;
    while (big.size() < 200 * 1024) big += json;
    big.resize(200 * 1024);
    bigWithVersion = (root / "big.json").string();
    WriteFile(bigWithVersion, big);
    bigNoVersion = (root / "big-none.json").string();
    WriteFile(bigNoVersion, std::string(200 * 1024, 'x'));

    // Half JSON, half binary skeletons, each with its own atlas and page.
    auto writeAsset = [&](const fs::path& folder, const std::string& name, int i) {
      // Even numbers become JSON and odd ones binary: asset0.json, asset1.skel, asset2.json. The
      // flat folder therefore gets 500 of each kind.
      WriteFile(folder / (name + (i % 2 ? ".skel" : ".json")), i % 2 ? skel : json);
      // The atlas text names its page image, so the name is rewritten to the file written next to
      // it; asset7.atlas refers to asset7.png. Without this every atlas would point at a page that
      // is not in its folder.
      WriteFile(folder / (name + ".atlas"), Replace(atlas, "coin-pma.png", name + ".png"));
      WriteFile(folder / (name + ".png"), "not really a png");
    };
    fs::path flat = root / "flat";
    fs::create_directories(flat);
    for (int i = 0; i < kFlatAssets; ++i) writeAsset(flat, "asset" + std::to_string(i), i);
    // Listed once here, after the last file is written, so the grouping benchmark works from a
    // ready list and does not time the directory read.
    flatFolder = ListFolderFiles(flat.string());

    fs::path scan = root / "scan";
    for (int i = 0; i < kScanFolders; ++i) {
      std::string name = "char" + std::to_string(i);
      // The last digit picks one of ten parent folders, so char37 lands in source7/char37 and each
      // parent holds 200 asset folders. This gives the recursive scan two levels to descend.
      fs::path folder = scan / ("source" + std::to_string(i % 10)) / name;
      fs::create_directories(folder);
      writeAsset(folder, name, i);
    }
    scanRoot = scan.string();

    const std::string small = R"({"skeleton":{"spine":"4.1.17"},"bones":[{"name":"root"}]})";
    fs::path crowd = root / "crowd";
    for (int i = 0; i < kCrowdAssets; ++i) {
      fs::path folder = crowd / ("d" + std::to_string(i / 100));
      // The folder number changes only at multiples of 100, so the folder is made by the first
      // asset that goes into it: d2 is created at i = 200 and then serves up to i = 299.
      if (i % 100 == 0) fs::create_directories(folder);
      WriteFile(folder / ("crowd-" + std::to_string(i) + ".json"), small);
    }
    crowdRoot = crowd.string();
  }
  ~Trees() {
    // The error_code overload reports a failed removal without throwing, which matters because an
    // exception leaving a destructor would end the process.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The function-local static is built on the first call and destroyed at normal exit, which removes
// the folders. The first caller pays for building it.
Trees& SharedTrees() {
  static Trees trees;
  return trees;
}

// Grouping announces JSON skeletons on standard output; keep it out of the
// benchmark's report while measuring.
class SilencedStdout {
 public:
  // The member order matters: sink_ is declared before old_, so its buffer exists by the time
  // std::cout is pointed at it. The destructor puts the old buffer back before sink_ is destroyed,
  // so std::cout is not left with a dangling buffer.
  SilencedStdout() : old_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~SilencedStdout() { std::cout.rdbuf(old_); }

 private:
  std::ostringstream sink_;
  std::streambuf* old_;
};

// Stands in for the window while a scan runs: it is its own Dialogs, every dialog answers with an
// empty success, and the only thing it keeps is the asset count.
class CountingContext : public Context, public Dialogs {
 public:
  size_t discovered = 0;
  void EmitEvent(const std::string& name, const Json& data) override {
    // The scan may announce its assets in several batches, so the sizes are added up. The sum is
    // not reset between iterations, which is why the checks after the loops multiply by the
    // iteration count.
    if (name == "assets_discovered") discovered += data[0]["assets"].size();
  }
  Dialogs& dialogs() override { return *this; }
  void SetBackgroundColour(uint8_t, uint8_t, uint8_t, uint8_t) override {}
  void WindowMaximise() override {}
  void WindowMinimise() override {}
  void Quit() override {}
  void BrowserOpenURL(const std::string&) override {}
  Result<std::string> OpenDirectory(const OpenDialogOptions&) override { return std::string(); }
  Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions&) override {
    return std::vector<std::string>();
  }
  Result<std::string> SaveFile(const OpenDialogOptions&) override { return std::string(); }
  Status MessageInfo(const std::string&, const std::string&) override { return Ok(); }
};

void BM_DetectVersion200KiB(benchmark::State& state) {
  // Arg(1) selects the file with a version and Arg(0) the one without, so the two rows show an
  // early hit and a fruitless search over equally large files.
  const std::string& path = state.range(0) ? SharedTrees().bigWithVersion : SharedTrees().bigNoVersion;
  for (auto _ : state) benchmark::DoNotOptimize(DetectVersion(path));
  state.SetLabel(state.range(0) ? "version near the start" : "no version in the sample");
}
BENCHMARK(BM_DetectVersion200KiB)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_GroupFolderOf1000Assets(benchmark::State& state) {
  const auto& files = SharedTrees().flatFolder;
  SilencedStdout quiet;
  for (auto _ : state) benchmark::DoNotOptimize(GroupFilesIntoAssets(files));
  state.SetItemsProcessed(state.iterations() * Trees::kFlatAssets);
}
BENCHMARK(BM_GroupFolderOf1000Assets)->Unit(benchmark::kMillisecond);

void BM_ScanOf2000AssetFolders(benchmark::State& state) {
  const std::string& root = SharedTrees().scanRoot;
  SilencedStdout quiet;
  CountingContext ctx;
  for (auto _ : state) RunAssetScan(&ctx, root, true, std::chrono::microseconds(0));
  // Checked over all iterations together: after 3 iterations the count must be exactly 6,000. Both
  // missed and doubly announced assets fail the run, so a scan cannot look fast by doing less.
  if (ctx.discovered != static_cast<size_t>(state.iterations()) * Trees::kScanFolders)
    state.SkipWithError("scan missed assets");
  state.SetItemsProcessed(state.iterations() * Trees::kScanFolders);
}
BENCHMARK(BM_ScanOf2000AssetFolders)->Unit(benchmark::kMillisecond);

// The floor: the same walk reading what the scan must read (the start of
// each skeleton, each atlas whole), and nothing else.
size_t ReadUpTo(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The buffer is kept between calls so that the walk does not pay for an allocation per file,
  // which would raise the floor the scan is measured against.
  static thread_local std::vector<char> buf(65536);
  size_t total = 0;
  for (;;) {
    // The request shrinks near the limit so that no more than limit bytes are read. With full
    // reads and a limit of 100,000 the calls ask for 65,536 and then 34,464 bytes.
    ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), limit - total));
    // Zero means end of file and a negative value a failed read; either way the bytes read so far
    // are the answer.
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    if (total >= limit) break;
  }
  ::close(fd);
  return total;
}

size_t BareWalk(const std::string& dir) {
  size_t bytes = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  // The entries are collected and the directory closed before any recursion, so only one directory
  // handle is open at a time however deep the tree is.
  std::vector<std::pair<std::string, bool>> entries;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(name, e->d_type == DT_DIR);
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting makes the walk visit the names in the same order on
  // every run.
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, isDir] : entries) {
    std::string path = dir + "/" + name;
    // Folders are tested before the endings, so a folder whose name ends in .json is walked, not
    // read. Page images match no branch and are never opened.
    if (isDir) {
      bytes += BareWalk(path);
    } else if (name.ends_with(".json") || name.ends_with(".skel")) {
      bytes += ReadUpTo(path, kVersionSampleSize);
    } else if (name.ends_with(".atlas")) {
      bytes += ReadUpTo(path, SIZE_MAX);
    }
  }
  return bytes;
}

void BM_BareWalkOf2000AssetFolders(benchmark::State& state) {
  const std::string& root = SharedTrees().scanRoot;
  for (auto _ : state) benchmark::DoNotOptimize(BareWalk(root));
  state.SetItemsProcessed(state.iterations() * Trees::kScanFolders);
}
BENCHMARK(BM_BareWalkOf2000AssetFolders)->Unit(benchmark::kMillisecond);

// The 20,000-asset tree as the application scans it: batches of assets with
// the real pause after each, against the bare walk of the same tree.
void BM_PacedScanOf20000Assets(benchmark::State& state) {
  const std::string& root = SharedTrees().crowdRoot;
  SilencedStdout quiet;
  CountingContext ctx;
  for (auto _ : state) RunAssetScan(&ctx, root, false, kScanPause);
  // The count also guards the paced run: every pass must announce all 20,000 skeletons, pauses
  // included, or the timing is rejected.
  if (ctx.discovered != static_cast<size_t>(state.iterations()) * Trees::kCrowdAssets)
    state.SkipWithError("scan missed assets");
  state.SetItemsProcessed(state.iterations() * Trees::kCrowdAssets);
}
BENCHMARK(BM_PacedScanOf20000Assets)->Unit(benchmark::kMillisecond);

void BM_BareWalkOf20000Assets(benchmark::State& state) {
  const std::string& root = SharedTrees().crowdRoot;
  for (auto _ : state) benchmark::DoNotOptimize(BareWalk(root));
  state.SetItemsProcessed(state.iterations() * Trees::kCrowdAssets);
}
BENCHMARK(BM_BareWalkOf20000Assets)->Unit(benchmark::kMillisecond);

// Prints the scan-to-walk ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows such as means and failed runs are left out of the ratios. With repetitions
    // the runs share a name, so the last one replaces the earlier ones.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times_[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    // The base class still gets every run, including those skipped above, and prints the usual
    // table.
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& scanName, const std::string& walkName) const {
    auto scan = times_.find(scanName);
    auto walk = times_.find(walkName);
    // A benchmark left out by a filter, or one that failed, has no entry, so its ratio is silently
    // omitted. The checks for zero guard the divisions below.
    if (scan == times_.end() || walk == times_.end() || walk->second.first <= 0 || walk->second.second <= 0) return;
    // Both times are per iteration in the same unit, so the unit cancels out: a scan of 300 ms
    // against a walk of 200 ms prints 1.50x.
    std::printf("%s scan / bare walk: %.2fx real time, %.2fx CPU time (goal: at most 2x)\n", what,
                scan->second.first / walk->second.first, scan->second.second / walk->second.second);
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;  // real, CPU
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the flags it knows out of argv, so whatever is left for the next check is a
  // mistake in the call.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SharedTrees();  // build the trees before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must match the registered ones exactly, and the ratios exist only once the
  // benchmarks have run and filled the reporter.
  reporter.PrintRatio("2,000 asset folders", "BM_ScanOf2000AssetFolders", "BM_BareWalkOf2000AssetFolders");
  reporter.PrintRatio("20,000 assets, paced", "BM_PacedScanOf20000Assets", "BM_BareWalkOf20000Assets");
  benchmark::Shutdown();
  return 0;
}
