// GitHub at real scale against the loopback stand-in: the hourly limit and
// Retry-After read from every answer, conditional requests with stored ETags,
// and a discovery cache that follows every input of a scan.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/fake_context.h"
#include "remote/fake_remote.h"
#include "remote/github_limits.h"
#include "remote/remote_handler.h"
#include "spine/group_assets.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeRemote;
using testing::TempConfig;

// The "link:log" error messages a context heard.
std::vector<std::string> ErrorLogs(const testing::FakeContext& ctx) {
  // Level is read from the first argument of each event, so log lines of other levels sent under
  // the same event name are left out.
  std::vector<std::string> out;
  for (auto& e : ctx.eventsNamed("link:log"))
    if (e.data[0]["level"] == "error") out.push_back(e.data[0]["message"]);
  return out;
}

// Builds the body of a git trees answer in which each path is a file ("blob") and "truncated" is
// false, so the listing counts as complete.
Json Tree(const std::vector<std::string>& blobs) {
  Json tree = Json::array();
  for (auto& path : blobs) tree.push_back({{"path", path}, {"type", "blob"}});
  return {{"tree", tree}, {"truncated", false}};
}

// Gives each test its own config folder, loopback server, context and handler. Nothing cached or
// counted in one test reaches the next, so request counts start at zero.
class GitHub : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clock times in the messages are read in UTC here.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // This runs after the cfg member has pointed XDG_CONFIG_HOME at the temporary folder. A failed
    // ASSERT here ends SetUp with handler still null, and gtest then skips the test body.
    auto [m, st] = ConfigManager::Create();
    ASSERT_TRUE(st.ok());
    storage = std::move(m);
    handler = std::make_unique<RemoteHandler>(storage.get(), std::make_shared<HttpClient>(std::chrono::seconds(5)),
                                              server.hosts());
    handler->Startup(&ctx);
  }
  // The query belongs to the URL only: FakeRemote looks answers up by path, so the tests register
  // the same address without "?recursive=1".
  std::string TreeUrl(const std::string& repo = "r") const {
    return server.hosts().githubApi + "/repos/o/" + repo + "/git/trees/main?recursive=1";
  }

  // Source id, name and remote root stay the same in every call, even when baseUrl names another
  // repo; only the listing URL, rules and metadata URL vary.
  Result<std::vector<RemoteAsset>> Fetch(const std::string& baseUrl, std::vector<MappingRule> rules = {},
                                         const std::string& metadataUrl = "") {
    auto r = handler->FetchRemoteAssets("src-1", "Src", baseUrl, metadataUrl, server.hosts().githubRaw + "/o/r/main",
                                        "auto", {}, rules);
    // Without this wait, a following Fetch or a count of cache files could run before the writes
    // of this one have landed.
    handler->WaitForBackgroundWrites();
    return r;
  }

  static std::vector<std::string> Names(const std::vector<RemoteAsset>& assets) {
    std::vector<std::string> out;
    for (auto& a : assets) out.push_back(a.displayName);
    return out;
  }

  // Declaration order matters: cfg sets the environment before SetUp needs it, and destruction
  // runs backwards, so handler goes before the storage, context and server it was given.
  TempConfig cfg;
  FakeRemote server;
  testing::FakeContext ctx;
  std::unique_ptr<ConfigManager> storage;
  std::unique_ptr<RemoteHandler> handler;
};

TEST_F(GitHub, UsedUpLimitSaysWhenItResetsAndStopsFurtherRequests) {
  const int64_t reset = NowSeconds() + 3600;
  Answer limited{403, R"({"message":"API rate limit exceeded"})"};
  limited.headers = {{"X-RateLimit-Limit", "60"}, {"X-RateLimit-Remaining", "0"},
                     {"X-RateLimit-Reset", std::to_string(reset)}};
  server.Set("/api/repos/o/r/git/trees/main", limited);

  // "%H:%M" yields five characters and a terminator, so eight bytes are enough.
  char clock[8];
  time_t t = static_cast<time_t>(reset);
  struct tm utc {};
  // UTC matches the TZ set in SetUp, which keeps the expected words the same on a machine in any
  // time zone.
  gmtime_r(&t, &utc);
  std::strftime(clock, sizeof clock, "%H:%M", &utc);
  const std::string words = std::string("GitHub's hourly limit for this address is used up; it resets at ") + clock +
                            ". Add a token in Settings to raise it.";

  ::testing::internal::CaptureStdout();
  auto first = Fetch(TreeUrl());
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), words);

  // Another source on the same API is not even asked: the limit is the address's.
  auto second = Fetch(TreeUrl("other"));
  ::testing::internal::GetCapturedStdout();
  // No answer is set for "other", so a request that did go out would get a 404 and raise the count
  // below to 2.
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), words);
  EXPECT_EQ(server.requests().size(), 1u);

  // The Logs tab hears it once; the page can ask for it per source.
  EXPECT_EQ(ErrorLogs(ctx), std::vector<std::string>{words});
  Json status = handler->GetGitHubStatus("src-1");
  EXPECT_EQ(status["limited"], true);
  EXPECT_EQ(status["message"], words);
  EXPECT_EQ(status["remaining"], 0);
  EXPECT_EQ(status["limit"], 60);
}

TEST_F(GitHub, LastRequestOfTheHourStopsTheNextOneBeforeItIsSent) {
  // The status is 200: the listing itself is usable, and only its headers say that nothing is left
  // for the next request.
  Answer last{200, Tree({"a/a.skel", "a/a.atlas"}).dump()};
  last.headers = {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(NowSeconds() + 600)}};
  server.Set("/api/repos/o/r/git/trees/main", last);
  // This repo has a good answer too, so the second fetch can fail only because of the limit
  // learned from the first.
  server.Set("/api/repos/o/q/git/trees/main", last);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(Fetch(TreeUrl()).ok());
  auto next = Fetch(TreeUrl("q"));
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(next.ok());
  EXPECT_NE(next.error().message().find("hourly limit for this address is used up"), std::string::npos);
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/api/repos/o/r/git/trees/main"});
}

TEST_F(GitHub, ShortRetryAfterIsWaitedOutLongOneStops) {
  Answer slow{429, "{}"};
  slow.headers = {{"Retry-After", "1"}};
  // The first request takes the 429 from the queue; the second finds the queue empty and gets the
  // 200, which stays.
  server.SetSequence("/api/repos/o/r/git/trees/main", {slow, Answer{200, Tree({"a/a.skel", "a/a.atlas"}).dump()}});
  ::testing::internal::CaptureStdout();
  auto waited = Fetch(TreeUrl());
  ASSERT_TRUE(waited.ok()) << waited.error().message();
  EXPECT_EQ(waited->size(), 1u);
  EXPECT_EQ(server.requests().size(), 2u);

  // No X-RateLimit headers here, so the stop has to come from Retry-After alone.
  Answer stop{403, "{}"};
  stop.headers = {{"Retry-After", "3600"}};
  server.Set("/api/repos/o/s/git/trees/main", stop);
  auto stopped = Fetch(TreeUrl("s"));
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(stopped.ok());
  // rfind with position 0 tests for a prefix; the time that ends the message is left unchecked.
  EXPECT_EQ(stopped.error().message().rfind("GitHub asks ORVANE to slow down; try again after ", 0), 0u)
      << stopped.error().message();
  // Two requests from the first part plus one here: the long wait was not followed by a retry.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(GitHub, NotModifiedReusesTheStoredAnswerAndRulesApplyWithoutRefresh) {
  Answer tree{200, Tree({"c/x_sd/x_sd.skel", "c/x_sd/x_sd.atlas"}).dump()};
  // The quotes are part of the ETag, and FakeRemote compares the whole If-None-Match header with
  // it.
  tree.etag = "\"t1\"";
  server.Set("/api/repos/o/r/git/trees/main", tree);
  server.Set("/meta.json", Answer{200, R"([{"charName":"Ann","costumes":[{"costumeName":"S","spine":"x_sd"}]}])"});
  ::testing::internal::CaptureStdout();
  auto first = Fetch(TreeUrl());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(Names(*first), std::vector<std::string>{"x_sd"});
  EXPECT_EQ(server.requests()[0].ifNoneMatch, "");

  // Refresh asks again, conditionally: the 304 brings back the same list.
  handler->RefreshSource(TreeUrl(), {});
  auto refreshed = Fetch(TreeUrl());
  ASSERT_TRUE(refreshed.ok());
  // The 304 is sent without a body, so the list must be rebuilt from what was stored. Comparing
  // the dumps covers every serialized field and the order, not just the names.
  EXPECT_EQ(Json(*refreshed).dump(), Json(*first).dump());

  // A changed rule and then a metadata URL take effect without Refresh,
  // still from the stored tree.
  auto ruled = Fetch(TreeUrl(), {{"1", "SD", "_sd"}});
  ASSERT_TRUE(ruled.ok());
  // The rule's "_sd" matches the end of "x_sd", and its label is added in brackets.
  EXPECT_EQ(Names(*ruled), std::vector<std::string>{"x_sd (SD)"});
  auto named = Fetch(TreeUrl(), {{"1", "SD", "_sd"}}, server.origin() + "/meta.json");
  ASSERT_TRUE(named.ok());
  // The metadata entry whose spine is "x_sd" supplies character and costume, and that name
  // replaces the one made by the rule.
  EXPECT_EQ(Names(*named), std::vector<std::string>{"Ann - S"});
  // The earlier variant still answers from its own cache.
  auto again = Fetch(TreeUrl(), {{"1", "SD", "_sd"}});
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Names(*again), std::vector<std::string>{"x_sd (SD)"});

  std::vector<std::string> treeAsks;
  for (auto& r : server.requests())
    if (r.path == "/api/repos/o/r/git/trees/main") treeAsks.push_back(r.ifNoneMatch);
  // Five fetches, four asks: the first has no ETag yet; the refreshed, ruled and named ones send
  // "t1", so the stored ETag outlives RefreshSource; the repeated variant sends nothing.
  EXPECT_EQ(treeAsks, (std::vector<std::string>{"", "\"t1\"", "\"t1\"", "\"t1\""}));

  // Refresh removes every variant of the source's scan.
  handler->RefreshSource(TreeUrl(), {});
  // Only regular files directly in the cache folder are counted; the iterator does not descend
  // into subfolders.
  size_t left = 0;
  for (auto& e : fs::directory_iterator(cfg.app() + "/cache"))
    if (e.is_regular_file()) ++left;
  EXPECT_EQ(left, 0u);
}

TEST_F(GitHub, PagesInSubFoldersArriveAndLeavingOnesAreRefused) {
  // The listing holds the skeleton and the atlas only (as a manifest may):
  // the atlas names the rest.
  const std::string skel = R"({"skeleton":{"spine":"4.1.23"},"bones":[{"name":"root"}]})";
  // Two pages, parted by a blank line. From Src/a, "../../escape.png" would land directly in the
  // assets folder, outside the asset's own.
  const std::string atlas =
      "images/a.png\nsize: 4,4\nfilter: Linear,Linear\nr\n  bounds: 0,0,1,1\n\n../../escape.png\nsize: 4,4\n";
  // The files exist only under the CDN form of the address: remote root o/r/main becomes
  // gh/o/r@main, followed by baseUrl. The raw path would answer 404.
  server.Set("/cdn/gh/o/r@main/chars/a/a.json", 200, skel);
  server.Set("/cdn/gh/o/r@main/chars/a/a.atlas", 200, atlas);
  // The explicit lengths matter: the signature is taken as exactly 8 bytes, and the 32 zero bytes
  // could not come from a plain C string.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0');
  server.Set("/cdn/gh/o/r@main/chars/a/images/a.png", 200, png);
  RemoteAsset asset;
  asset.id = "a";
  asset.sourceName = "Src";
  asset.remoteRoot = server.hosts().githubRaw + "/o/r/main";
  asset.baseUrl = "chars/a";
  asset.files = {"a.json", "a.atlas"};
  ::testing::internal::CaptureStdout();
  Status st = handler->DownloadRemoteAsset(asset);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_TRUE(fs::exists(cfg.assets() + "/Src/a/images/a.png")) << out;
  EXPECT_NE(out.find("PAGE REFUSED [a]"), std::string::npos) << out;
  // Refusal has to come before the download: the page must not even be asked for.
  for (auto& r : server.requests()) EXPECT_EQ(r.path.find("escape"), std::string::npos) << r.path;

  ::testing::internal::CaptureStdout();
  auto record = handler->FinalizeAsset("Src", "a");
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(record.ok()) << record.error().message();
  ASSERT_EQ(record->pngFiles.size(), 1u);
  // The name keeps its subfolder, just as the atlas writes it, while path is the full location on
  // disk.
  EXPECT_EQ(record->pngFiles[0].name, "images/a.png");
  EXPECT_EQ(record->pngFiles[0].path, cfg.assets() + "/Src/a/images/a.png");
  // The refused page is still reported, under its exact atlas name, instead of silently
  // disappearing from the record.
  EXPECT_EQ(record->missingPng, std::vector<std::string>{"../../escape.png"});
}

}  // namespace
}  // namespace orvane
