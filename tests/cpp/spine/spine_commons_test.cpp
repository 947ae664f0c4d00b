/*
 * Drives SpineCommons through its dialogs, folder scans, drops and bridge calls, with a
 * FakeContext that supplies dialog answers and records events. A scan runs apart from the call
 * that starts it: the call returns, then progress reports, batches of assets and log lines arrive
 * as events, with "scan_complete" at the end. Tests therefore call Startup with the context first,
 * start the scan, and wait for that last event before they look at the rest. Direct calls such as
 * SelectFolder and ProcessSingleAsset return their records instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>

#include "bridge/bridge.h"
#include "common/fake_context.h"
#include "spine/spine_commons.h"
#include "spine_test_files.h"

namespace orvane {
namespace {

using testing::Atlas;
using testing::BinarySkeleton;
using testing::FakeContext;
using testing::JsonSkeleton;
using testing::TempDir;

// The events of a scan other than its progress reports and its log lines,
// each batch of "assets_discovered" spread into one "asset_discovered" per
// record, in order.
std::vector<testing::RecordedEvent> WithoutProgress(const std::vector<testing::RecordedEvent>& events) {
  // An event's data is an array of arguments, and the batch object is the first. Each record is
  // wrapped in a one-element array again, so tests read data[0] the same way for spread records as
  // for other events.
  std::vector<testing::RecordedEvent> out;
  for (const auto& e : events) {
    if (e.name == "assets_discovered") {
      for (const Json& record : e.data[0]["assets"]) out.push_back({"asset_discovered", Json::array({record})});
    } else if (e.name != "scan_progress" && e.name != "link:log") {
      out.push_back(e);
    }
  }
  return out;
}

// The log console's lines, as "level: message".
std::vector<std::string> LogLines(const FakeContext& ctx) {
  std::vector<std::string> out;
  for (const auto& e : ctx.eventsNamed("link:log"))
    out.push_back(e.data[0]["level"].get<std::string>() + ": " + e.data[0]["message"].get<std::string>());
  return out;
}

size_t CountDiscovered(const std::vector<testing::RecordedEvent>& events) {
  size_t n = 0;
  // The comparison adds 1 or 0, so records are counted however they were split into batches.
  for (const auto& e : WithoutProgress(events)) n += e.name == "asset_discovered";
  return n;
}

// Grouping announces JSON skeletons on standard output; keep test logs clean.
class SpineCommonsTest : public ::testing::Test {
 protected:
  void SetUp() override { old_ = std::cout.rdbuf(silenced_.rdbuf()); }
  // Runs while silenced_ still exists. Without it std::cout would point at a buffer destroyed with
  // the fixture.
  void TearDown() override { std::cout.rdbuf(old_); }

  // Starts a cache scan of root and answers its events once it has ended.
  std::vector<testing::RecordedEvent> CacheScan(const std::string& root) {
    // The context is declared before commons so that it is destroyed after it; commons keeps the
    // pointer from Startup and emits events through it.
    FakeContext ctx;
    SpineCommons commons;
    commons.Startup(&ctx);
    // EXPECT is used here because a failing ASSERT returns without a value, which does not compile
    // in a function that returns events.
    EXPECT_TRUE(commons.ImportFromCache(root).ok());
    // The import call returns while the scan may still be running, so reading the events without
    // this wait could miss records.
    EXPECT_TRUE(ctx.WaitFor("scan_complete"));
    return WithoutProgress(ctx.events());
  }

 private:
  std::ostringstream silenced_;
  std::streambuf* old_ = nullptr;
};

// Answers every dialog with an error.
class FailingDialogs : public FakeContext {
 public:
  // Both overrides fail before any selection exists, which lets a test tell a broken dialog from a
  // cancelled one.
  Result<std::string> OpenDirectory(const OpenDialogOptions&) override { return Error("dialog broke"); }
  Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions&) override {
    return Error("dialog broke");
  }
};

// Holds every event until the test opens the gate, noting whether the call
// that started the scan had returned by then.
class GatedContext : public FakeContext {
 public:
  // If the starting call emitted an event on its own thread, the test could not reach Open() and
  // the gate would stay shut. The five-second limit turns that deadlock into a recorded failure:
  // the wait runs out, the flag is set and the event goes through.
  void EmitEvent(const std::string& name, const Json& data) override {
    {
      std::unique_lock<std::mutex> lock(gateMu_);
      gateCv_.wait_for(lock, std::chrono::seconds(5), [&] { return open_; });
      if (!open_) emittedBeforeReturn = true;
    }
    // Called outside the inner block, so gateMu_ is already released while the base class records
    // the event.
    FakeContext::EmitEvent(name, data);
  }
  void Open() {
    // open_ changes under the mutex, so a waiter cannot check it, find it false and then sleep
    // through the notification.
    std::lock_guard<std::mutex> lock(gateMu_);
    open_ = true;
    gateCv_.notify_all();
  }
  // Atomic because the scan's thread may write it while the test's thread reads it.
  std::atomic<bool> emittedBeforeReturn{false};

 private:
  std::mutex gateMu_;
  std::condition_variable gateCv_;
  bool open_ = false;
};

// Gives "id path-below-root" for each record and the bare name for other events, so one comparison
// covers both the records and the place of "scan_complete". It expects events already passed
// through WithoutProgress; a raw batch would appear as its event name only.
std::vector<std::string> DiscoveredSkeletons(const std::vector<testing::RecordedEvent>& events,
                                             const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.name == "asset_discovered") {
      std::string path = e.data[0]["skelFile"]["path"];
      // Drops the root and the slash after it, so the path must lie below root. With root "/t/x",
      // the path "/t/x/a/hero.skel" is cut at 5 and leaves "a/hero.skel".
      out.push_back(e.data[0]["id"].get<std::string>() + " " + path.substr(root.size() + 1));
    } else {
      out.push_back(e.name);
    }
  }
  return out;
}

// Only the files directly in the chosen folder are grouped, so sub/other.json gives no record.
// Cancelling is a success with an empty list, not an error.
TEST_F(SpineCommonsTest, SelectFolderGroupsOneFolderOnly) {
  TempDir dir;
  dir.Write("hero.json", JsonSkeleton());
  dir.Write("hero.atlas", Atlas({"hero.png"}));
  dir.Write("hero.png", "png");
  dir.Write("sub/other.json", JsonSkeleton());
  FakeContext ctx;
  // One answer is queued for two calls, and the second call finds none left.
  ctx.directoryAnswers.push_back(dir.path());
  SpineCommons commons;
  commons.Startup(&ctx);

  auto records = commons.SelectFolder();
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].id, "hero");
  EXPECT_EQ((*records)[0].pngFiles.size(), 1u);
  ASSERT_EQ(ctx.dialogRequests.size(), 1u);
  EXPECT_EQ(ctx.dialogRequests[0].title, "Select Spine Asset Folder");
  EXPECT_EQ(ctx.dialogRequests[0].defaultDirectory, "");

  auto cancelled = commons.SelectFolder();  // no answer left: cancelled
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled->empty());
}

// The files are given as b, then a, and must come back that way: the selection is not sorted,
// unlike a folder listing.
TEST_F(SpineCommonsTest, SelectFilesGroupsInDialogOrder) {
  TempDir dir;
  std::string b = dir.Write("b.skel", BinarySkeleton());
  std::string a = dir.Write("a.json", JsonSkeleton());
  FakeContext ctx;
  ctx.filesAnswers.push_back({b, a});
  SpineCommons commons;
  commons.Startup(&ctx);

  auto records = commons.SelectFiles();
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].id, "b");
  EXPECT_EQ((*records)[1].id, "a");
  ASSERT_EQ(ctx.dialogRequests.size(), 1u);
  EXPECT_EQ(ctx.dialogRequests[0].title, "Select Spine Files (.skel, .json, .atlas, .png)");
  ASSERT_EQ(ctx.dialogRequests[0].filters.size(), 1u);
  EXPECT_EQ(ctx.dialogRequests[0].filters[0].displayName, "Spine Assets");
  EXPECT_EQ(ctx.dialogRequests[0].filters[0].pattern, "*.skel;*.json;*.atlas;*.png");

  auto cancelled = commons.SelectFiles();
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled->empty());
}

// The dialog's error text comes back unchanged from all three calls. No event at all may follow,
// not even a log line, so a failed dialog must not start a scan.
TEST_F(SpineCommonsTest, DialogFailuresAreReturned) {
  FailingDialogs ctx;
  SpineCommons commons;
  commons.Startup(&ctx);
  EXPECT_EQ(commons.SelectFolder().error().message(), "dialog broke");
  EXPECT_EQ(commons.SelectFiles().error().message(), "dialog broke");
  EXPECT_EQ(commons.ImportFromDialog().error().message(), "dialog broke");
  EXPECT_TRUE(ctx.events().empty());
}

// The walk mixes files and subfolders by name, so a/sub/deep.json comes between a/hero.skel and
// a/zz.json rather than after the folder's own files. The extension is matched without regard to
// case, which is why c.JSON counts.
TEST_F(SpineCommonsTest, ScanReportsAssetsInWalkOrder) {
  TempDir dir;
  dir.Write("a/hero.skel", BinarySkeleton());
  dir.Write("a/hero.atlas", Atlas({"hero.png"}));
  dir.Write("a/hero.png", "png");
  dir.Write("a/sub/deep.json", JsonSkeleton());
  dir.Write("a/zz.json", JsonSkeleton());
  dir.Write("B/x.json", JsonSkeleton());  // upper case sorts first
  dir.Write("B/x.atlas", Atlas({"x.png"}));
  dir.Write("c.JSON", JsonSkeleton());
  dir.Write("d/hero.json", JsonSkeleton());
  dir.Write("d/hero.skel", BinarySkeleton());
  dir.Write("d/settings.json", R"({"theme":"dark"})");
  dir.Write("d/notes.txt", "not a skeleton");
  // Lies outside the scanned tree, so linked.json could be reached only through the link "e". Its
  // absence from the result shows that the scan does not follow links to folders.
  TempDir outside;
  outside.Write("linked.json", JsonSkeleton());
  std::filesystem::create_symlink(outside.path(), dir / "e");

  FakeContext ctx;
  ctx.directoryAnswers.push_back(dir.path());
  SpineCommons commons;
  commons.Startup(&ctx);
  ASSERT_TRUE(commons.ImportFromDialog().ok());
  ASSERT_TRUE(ctx.WaitFor("scan_complete"));

  EXPECT_EQ(DiscoveredSkeletons(WithoutProgress(ctx.events()), dir.path()),
            (std::vector<std::string>{"x B/x.json", "hero a/hero.skel", "deep a/sub/deep.json", "zz a/zz.json",
                                      "c c.JSON",
                                      // Each file of d/hero is its own asset; settings.json
                                      // holds no skeleton.
                                      "hero d/hero.json", "hero d/hero.skel", "scan_complete"}));
  EXPECT_EQ(ctx.dialogRequests.at(0).title, "Select Root Folder containing Spine Assets");
  // The console hears the scan start and end with what it found.
  std::vector<std::string> logs = LogLines(ctx);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], "info: Scanning " + dir.path());
  // Only the start of the line is compared, because what follows "in " can differ from run to run.
  // The 7 assets are x, deep, zz, c and three named hero.
  EXPECT_EQ(logs[1].rfind("info: Scan of " + dir.path() + " finished: 7 assets in ", 0), 0u) << logs[1];
  auto events = WithoutProgress(ctx.events());
  EXPECT_EQ(events.back().data, Json::array({true}));
  // Index 1 is a/hero.skel, since B/x.json is reported first.
  const Json& hero = events[1].data[0];
  EXPECT_TRUE(hero["isBinary"].get<bool>());
  EXPECT_EQ(hero["atlasFile"]["name"], "hero.atlas");
  EXPECT_FALSE(hero["isRemote"].get<bool>());
  EXPECT_EQ(hero["sourceName"], "");
}

// The source name is the first folder below the cache root, so a file lying in the root itself has
// an empty one. The id comes from the folder below the source: SourceA/coin/coin-pro.json is
// listed as "coin". Files without such a folder, loose.json and top.json, keep their own name.
TEST_F(SpineCommonsTest, CacheScanMarksRemoteAssetsWithTheirSource) {
  TempDir root;
  root.Write("SourceA/char1/char1.skel", BinarySkeleton());
  root.Write("SourceA/char1/char1.atlas", Atlas({"char1.png"}));
  // Downloads are listed under the gallery's id (their folder), not their file name.
  root.Write("SourceA/coin/coin-pro.json", JsonSkeleton());
  root.Write("SourceB/loose.json", JsonSkeleton());
  root.Write("top.json", JsonSkeleton());
  auto events = CacheScan(root.path());
  // Four records and the closing event; stopping here on any other count protects the indexing
  // below.
  ASSERT_EQ(events.size(), 5u);
  std::vector<std::pair<std::string, std::string>> got;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(events[i].data[0]["isRemote"].get<bool>());
    got.emplace_back(events[i].data[0]["id"], events[i].data[0]["sourceName"]);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"char1", "SourceA"}, {"coin", "SourceA"}, {"loose", "SourceB"}, {"top", ""}}));
  EXPECT_EQ(events[4].name, "scan_complete");
}

// A root that does not exist is no error for the caller: CacheScan expects the call to succeed,
// and the scan still ends with the usual event, so a page waiting for it is released.
TEST_F(SpineCommonsTest, MissingRootOnlyCompletes) {
  TempDir dir;
  auto events = CacheScan(dir / "does-not-exist");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "scan_complete");
  EXPECT_EQ(events[0].data, Json::array({true}));
}

TEST_F(SpineCommonsTest, SpecialFilesNeitherHangNorStopAScan) {
  // Each case puts one special file where a scan reads (the atlas of "f", or
  // a skeleton itself) in folder "a"; folder "b" after it holds a real asset.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
  };
  // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero has no end,
  // so a plain read of either would never finish. An ASSERT inside one of these lambdas leaves
  // only the lambda, not the test.
  const Case cases[] = {
      {"FIFO as atlas", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "a/f.atlas").c_str(), 0644), 0); }},
      {"link to /dev/zero as atlas",
       [](const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d / "a/f.atlas"); }},
      {"FIFO as skeleton", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "a/g.skel").c_str(), 0644), 0); }},
      {"link to /dev/zero as skeleton",
       [](const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d / "a/g.skel"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Has the name of the special atlas in the first two cases and stands alone in the last two.
    // It must be reported either way, so a bad atlas does not cost the skeleton.
    dir.Write("a/f.json", JsonSkeleton());
    c.make(dir);
    dir.Write("b/hero.skel", BinarySkeleton());
    dir.Write("b/hero.atlas", Atlas({"hero.png"}));
    auto events = CacheScan(dir.path());
    // Needed before back(), which is undefined on an empty vector.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "scan_complete");
    std::vector<std::string> ids;
    for (const auto& e : events)
      if (e.name == "asset_discovered") ids.push_back(e.data[0]["id"]);
    // Only f and hero are required. Whether the special skeleton g gets a record is left open.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "f"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "hero"), ids.end());
  }
}

// A scan reports its progress from the start; the last report, just before
// "scan_complete", holds the whole count of folders and assets.
TEST_F(SpineCommonsTest, ScanReportsFoldersAndAssetsAsItGoes) {
  TempDir dir;
  dir.Write("a/hero.skel", BinarySkeleton());
  dir.Write("a/hero.atlas", Atlas({"hero.png"}));
  dir.Write("b/deep/x.json", JsonSkeleton());
  dir.Write("c/readme.txt", "none");
  FakeContext ctx;
  SpineCommons commons;
  commons.Startup(&ctx);
  ASSERT_TRUE(commons.RecursiveImport(dir.path(), false).ok());
  ASSERT_TRUE(ctx.WaitFor("scan_complete"));
  // The log console's lines are checked elsewhere.
  std::vector<testing::RecordedEvent> events;
  for (const auto& e : ctx.events())
    if (e.name != "link:log") events.push_back(e);
  // The least a scan with assets can send: an opening report, one batch, the closing report and
  // "scan_complete".
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().name, "scan_progress");
  EXPECT_EQ(events.front().data[0],
            (Json{{"root", dir.path()}, {"how", "tree"}, {"folders", 0}, {"assets", 0}, {"done", false}}));
  // The last element is "scan_complete", so the closing report is the one before it.
  const auto& last = events[events.size() - 2];
  EXPECT_EQ(last.name, "scan_progress");
  // The root, a, b, b/deep and c.
  EXPECT_EQ(last.data[0], (Json{{"root", dir.path()}, {"how", "tree"}, {"folders", 5}, {"assets", 2}, {"done", true}}));
  // A report may lag behind the final count of 2 but must not exceed it. How many reports come in
  // between is not fixed.
  for (const auto& e : events)
    if (e.name == "scan_progress") EXPECT_LE(e.data[0]["assets"].get<int>(), 2);
}

// A drop: loose files are grouped and answered at once (a skeleton without
// its atlas is read with its folder); a folder is scanned like a bulk import.
TEST_F(SpineCommonsTest, DroppedFilesAreAnsweredAndFoldersScanned) {
  TempDir dir;
  const std::string loose = dir.Write("loose/hero.skel", BinarySkeleton());
  dir.Write("loose/hero.atlas", Atlas({"hero.png"}));
  dir.Write("loose/hero.png", "png");
  dir.Write("tree/a/x.json", JsonSkeleton());
  dir.Write("tree/b/y.json", JsonSkeleton());
  FakeContext ctx;
  SpineCommons commons;
  commons.Startup(&ctx);
  Bridge bridge;
  commons.Bind(bridge);
  // The outer array is the argument list and the inner one is the single argument, the list of
  // dropped paths. The path "gone" does not exist and is skipped without failing the call.
  CallOutcome out = bridge.Invoke("common.SpineCommons.ImportDropped",
                                  Json::array({Json::array({loose, dir / "tree", dir / "gone"})}));
  ASSERT_TRUE(out.ok) << out.error;
  // Only the loose skeleton is answered directly. Its atlas was not dropped, yet it is found
  // because the skeleton's folder is read.
  ASSERT_EQ(out.result.size(), 1u);
  EXPECT_EQ(out.result[0]["id"], "hero");
  EXPECT_EQ(out.result[0]["atlasFile"]["name"], "hero.atlas");
  ASSERT_TRUE(ctx.WaitFor("scan_complete"));
  std::vector<std::string> ids;
  for (const auto& e : WithoutProgress(ctx.events()))
    if (e.name == "asset_discovered") ids.push_back(e.data[0]["id"]);
  // The folder's assets arrive as events, and hero is not among them, so the page does not receive
  // it twice.
  EXPECT_EQ(ids, (std::vector<std::string>{"x", "y"}));

  // Nothing usable dropped: an empty answer (null) and no scan.
  CallOutcome none = bridge.Invoke("common.SpineCommons.ImportDropped", Json::array({Json::array({"/no/such/file"})}));
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.result.is_null());
}

// A folder without skeletons of its own tells how many lie below it, so the
// page can offer the tree; the asset records of a restored library are read
// again, null where the skeleton is gone.
TEST_F(SpineCommonsTest, FolderImportCountsSkeletonsBelowAndRefreshFindsGoneFiles) {
  TempDir dir;
  dir.Write("top/readme.txt", "none");
  dir.Write("top/a/x.json", JsonSkeleton());
  dir.Write("top/a/deep/y.skel", BinarySkeleton());
  dir.Write("top/b/z.json", JsonSkeleton());
  const std::string hero = dir.Write("hero/hero.json", JsonSkeleton());
  dir.Write("hero/hero.atlas", Atlas({"hero.png"}));
  // Startup is not called in this test, so these bridge calls have to answer without a context.
  SpineCommons commons;
  Bridge bridge;
  commons.Bind(bridge);

  CallOutcome top = bridge.Invoke("common.SpineCommons.ImportFolder", Json::array({dir / "top"}));
  ASSERT_TRUE(top.ok) << top.error;
  // The count reaches all levels: x.json and z.json one folder down and y.skel two folders down
  // make 3. The assets entry is null, not an empty array, when the folder holds none itself.
  EXPECT_EQ(top.result, (Json{{"folder", dir / "top"}, {"assets", nullptr}, {"skeletonsBelow", 3}}));
  CallOutcome own = bridge.Invoke("common.SpineCommons.ImportFolder", Json::array({dir / "hero"}));
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_EQ(own.result["assets"].size(), 1u);
  // Zero when the folder has assets of its own.
  EXPECT_EQ(own.result["skeletonsBelow"], 0);

  const std::string gone = dir / "gone/gone.json";
  CallOutcome fresh = bridge.Invoke("common.SpineCommons.RefreshAssets", Json::array({Json::array({hero, gone})}));
  ASSERT_TRUE(fresh.ok) << fresh.error;
  // The answer has one entry per requested path in the same order, with null holding the place of
  // a lost skeleton, so the page can match entries by position.
  ASSERT_EQ(fresh.result.size(), 2u);
  EXPECT_EQ(fresh.result[0]["atlasFile"]["name"], "hero.atlas");
  EXPECT_TRUE(fresh.result[1].is_null());
  CallOutcome present =
      bridge.Invoke("common.SpineCommons.FoldersPresent", Json::array({Json::array({dir / "top", dir / "gone", hero})}));
  // The last path exists but is a file, so it does not count as a present folder.
  EXPECT_EQ(present.result, Json::array({true, false, false}));
}

// Many assets reach the page in a few batches, not one event each.
TEST_F(SpineCommonsTest, ScanSendsAssetsInBatches) {
  TempDir dir;
  // Dividing by 10 spreads the files over twenty folders of ten: s57.json lands in f5.
  for (int i = 0; i < 200; i++) dir.Write("f" + std::to_string(i / 10) + "/s" + std::to_string(i) + ".json", JsonSkeleton());
  FakeContext ctx;
  SpineCommons commons;
  commons.Startup(&ctx);
  ASSERT_TRUE(commons.RecursiveImport(dir.path(), false).ok());
  ASSERT_TRUE(ctx.WaitFor("scan_complete"));
  EXPECT_EQ(CountDiscovered(ctx.events()), 200u);
  const size_t batches = ctx.eventsNamed("assets_discovered").size();
  EXPECT_GE(batches, 1u);
  // The exact number of batches is left open. Fewer than 100 for 200 records means more than two
  // records per batch on average, which rules out one event each.
  EXPECT_LT(batches, 100u);
  // Each batch object carries the scanned root beside its records; the first one is checked here.
  EXPECT_EQ(ctx.eventsNamed("assets_discovered")[0].data[0]["root"], dir.path());
}

// The caller must have its answer before the first event reaches it.
TEST_F(SpineCommonsTest, ImportFromDialogReturnsBeforeAnyEvent) {
  TempDir dir;
  dir.Write("hero/hero.json", JsonSkeleton());
  GatedContext ctx;
  ctx.directoryAnswers.push_back(dir.path());
  SpineCommons commons;
  commons.Startup(&ctx);
  ASSERT_TRUE(commons.ImportFromDialog().ok());
  // Comes after the import has returned, so an event that was let through earlier can only have
  // run out its wait and set the flag.
  ctx.Open();
  ASSERT_TRUE(ctx.WaitFor("scan_complete"));
  EXPECT_FALSE(ctx.emittedBeforeReturn);
  EXPECT_EQ(CountDiscovered(ctx.events()), 1u);
}

// Cancelling is a success that starts nothing. The second scan covers an empty folder, so its
// completion should be the only event left after filtering; a scan started by the cancelled dialog
// would add its own.
TEST_F(SpineCommonsTest, CancelledRootDialogStartsNoScan) {
  FakeContext ctx;  // no answers: the dialog is cancelled
  SpineCommons commons;
  commons.Startup(&ctx);
  ASSERT_TRUE(commons.ImportFromDialog().ok());
  TempDir dir;
  // A scan started afterwards is the only one to complete.
  ASSERT_TRUE(commons.RecursiveImport(dir.path(), false).ok());
  ASSERT_TRUE(ctx.WaitFor("scan_complete"));
  EXPECT_EQ(WithoutProgress(ctx.events()).size(), 1u);
}

// Hero.json and hero.skel lie in one folder and their ids differ only in the case of a letter, so
// a comparison that ignored case could return the wrong file. A path without a file gives no
// record.
TEST_F(SpineCommonsTest, ProcessSingleAssetFindsItsRecord) {
  TempDir dir;
  dir.Write("Hero.json", JsonSkeleton());
  std::string skel = dir.Write("hero.skel", BinarySkeleton());
  SpineCommons commons;
  auto found = commons.ProcessSingleAsset(skel);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->skelFile.path, skel);  // ids compare with letter case
  EXPECT_FALSE(commons.ProcessSingleAsset(dir / "gone.json").has_value());
}

TEST_F(SpineCommonsTest, BridgeCallsAndNullResults) {
  TempDir dir;
  dir.Write("hero.skel", BinarySkeleton());
  FakeContext ctx;
  SpineCommons commons;
  commons.Startup(&ctx);
  Bridge bridge;
  commons.Bind(bridge);
  // The page calls these methods by text, so renaming one breaks callers without a compile error.
  // This list catches that.
  for (const char* method : {"Startup", "SelectFolder", "SelectFiles", "GroupFilesIntoAssets", "ImportFromDialog",
                             "ImportFromCache", "RecursiveImport", "ProcessSingleAsset"})
    EXPECT_TRUE(bridge.Has(std::string("common.SpineCommons.") + method)) << method;

  // Empty lists and absent records travel as null.
  EXPECT_EQ(bridge.Invoke("common.SpineCommons.SelectFolder", Json::array()).ToJson().dump(), R"({"result":null})");
  // The only path is not a skeleton, so grouping gives an empty list, and that list must arrive as
  // null.
  EXPECT_EQ(bridge.Invoke("common.SpineCommons.GroupFilesIntoAssets", Json::array({Json::array({dir / "x.png"})}))
                .ToJson()
                .dump(),
            R"({"result":null})");
  EXPECT_TRUE(
      bridge.Invoke("common.SpineCommons.ProcessSingleAsset", Json::array({dir / "gone.json"})).result.is_null());

  auto grouped = bridge.Invoke("common.SpineCommons.GroupFilesIntoAssets", Json::array({Json::array({dir / "hero.skel"})}));
  ASSERT_TRUE(grouped.ok);
  const Json& hero = grouped.result.at(0);
  EXPECT_EQ(hero["version"], "4.1.23");
  // An absent atlas is still an object with three empty strings, while empty page lists are null.
  // The page has to treat the two differently.
  EXPECT_EQ(hero["atlasFile"], Json({{"name", ""}, {"path", ""}, {"url", ""}}));
  EXPECT_FALSE(hero["hasAtlas"].get<bool>());
  EXPECT_TRUE(hero["pngFiles"].is_null());
  EXPECT_TRUE(hero["missingPng"].is_null());

  // A number where a list of paths is expected must come back as a failed outcome, not as an
  // exception thrown out of Invoke.
  EXPECT_FALSE(bridge.Invoke("common.SpineCommons.GroupFilesIntoAssets", Json::array({42})).ok);

  auto started = bridge.Invoke("common.SpineCommons.ImportFromCache", Json::array({dir / "none"}));
  EXPECT_TRUE(started.ok);
  // The folder does not exist, yet the call succeeds and the scan completes. Waiting here lets it
  // finish before the local objects are destroyed.
  ASSERT_TRUE(ctx.WaitFor("scan_complete"));
}

}  // namespace
}  // namespace orvane
