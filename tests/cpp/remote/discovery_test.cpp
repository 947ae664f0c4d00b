/*
 * Follows asset discovery from a listing to the finished list of assets. The TreeCrawl tests feed
 * tree listings straight into the grouping functions, which need no network. The Discovery tests
 * send a RemoteHandler to a fake server on this machine and check the list, the requests made, the
 * console text and the disk cache. Those scans share one cache folder per test, so a scan's
 * background writes have to be finished before the next scan or a look at the cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "remote/fake_remote.h"
#include "remote/remote_handler.h"
#include "remote/tree_crawl.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeRemote;
using testing::TempConfig;

// Builds a listing in the shape of GitHub's tree answer. The mode is the same for each entry, even
// for folders, since only path and type vary between the cases.
Json Tree(const std::vector<std::pair<std::string, std::string>>& entries, bool truncated = false) {
  Json tree = Json::array();
  for (auto& [path, type] : entries) tree.push_back({{"path", path}, {"mode", "100644"}, {"type", type}});
  return {{"sha", "x"}, {"tree", tree}, {"truncated", truncated}};
}

// "id|display|base|file,file" per asset, ordered by folder.
std::vector<std::string> Summary(std::vector<RemoteAsset> assets) {
  // Sorting by folder makes the comparison independent of the order in which the crawl yields
  // assets. The order is by bytes, so "Cover" comes before "aim" in the expected lists.
  std::sort(assets.begin(), assets.end(), [](auto& a, auto& b) { return a.baseUrl < b.baseUrl; });
  std::vector<std::string> out;
  for (auto& a : assets) {
    std::string files;
    // Files are not sorted: they are expected in the order of the listing.
    for (auto& f : a.files) files += (files.empty() ? "" : ",") + f;
    out.push_back(a.id + "|" + a.displayName + "|" + a.baseUrl + "|" + files);
  }
  return out;
}

// One listing with its filters and the expected Summary lines. An empty expected list means that
// no asset may come out.
struct CrawlCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> entries;
  // Path prefixes to keep. They match whole folder names, so "v3/Character" does not let
  // "v3/CharacterB" through; an empty string among them lets everything through.
  std::vector<std::string> folders;
  // In the rules below the third value is the text looked for and the second is the label shown in
  // brackets after the name.
  std::vector<MappingRule> rules;
  std::vector<std::string> expected;
};

TEST(TreeCrawl, GroupsEntriesIntoAssets) {
  // Some results worth tracing: "chars/a/Cover" becomes "a_cover", the parent's name plus the pose
  // in lower case, while "sit" has no character above it and stays "sit". For "x_sd" both "_sd"
  // and "x" match, and the later rule gives "x_sd (X)". The folder "Hero" does not contain "_sd"
  // but its files do, so a rule also looks at file names. Images below an asset's folder keep
  // their relative path, as in "images/hd/a2.png".
  const std::vector<CrawlCase> cases = {
      {"one folder, files in order",
       {{"chars/a/a.skel", "blob"}, {"chars/a/a.atlas", "blob"}, {"chars/a/a.png", "blob"}},
       {}, {}, {"a|a|chars/a|a.skel,a.atlas,a.png"}},
      {"pose folders join their character",
       {{"chars/a/aim/x.json", "blob"}, {"chars/a/aim/x.atlas", "blob"},
        {"chars/a/Cover/x.skel", "blob"}, {"chars/a/Cover/x.atlas", "blob"}},
       {}, {}, {"a_cover|a_cover|chars/a/Cover|x.skel,x.atlas", "a_aim|a_aim|chars/a/aim|x.json,x.atlas"}},
      {"a pose folder at the second level is a plain id",
       {{"sit/x.skel", "blob"}, {"sit/x.atlas", "blob"}}, {}, {}, {"sit|sit|sit|x.skel,x.atlas"}},
      {"skeleton or atlas alone is no asset",
       {{"p/only.atlas", "blob"}, {"p/only.png", "blob"}, {"q/q.skel", "blob"}}, {}, {}, {}},
      {"charinfo json is no skeleton",
       {{"data/b/CharInfo.json", "blob"}, {"data/b/b.atlas", "blob"}}, {}, {}, {}},
      {"charinfo json still listed beside a skeleton",
       {{"data/b/CharInfo.json", "blob"}, {"data/b/b.atlas", "blob"}, {"data/b/b.skel", "blob"}},
       {}, {}, {"b|b|data/b|CharInfo.json,b.atlas,b.skel"}},
      {"root files, trees and other extensions are skipped",
       {{"root.skel", "blob"}, {"root.atlas", "blob"}, {"c/c.skel", "tree"}, {"c/c.SKEL", "blob"},
        {"c/c.Atlas", "blob"}, {"c/readme.md", "blob"}},
       {}, {}, {"c|c|c|c.SKEL,c.Atlas"}},
      {"folder filter keeps the folder, not its look-alike",
       {{"v3/Character/x/x.skel", "blob"}, {"v3/Character/x/x.atlas", "blob"},
        {"v3/CharacterB/y/y.skel", "blob"}, {"v3/CharacterB/y/y.atlas", "blob"}},
       {"v3/Character"}, {}, {"x|x|v3/Character/x|x.skel,x.atlas"}},
      {"an empty folder path keeps everything",
       {{"v3/Character/x/x.skel", "blob"}, {"v3/Character/x/x.atlas", "blob"},
        {"w/y/y.skel", "blob"}, {"w/y/y.atlas", "blob"}},
       {"v3/Character/", ""}, {}, {"x|x|v3/Character/x|x.skel,x.atlas", "y|y|w/y|y.skel,y.atlas"}},
      {"last matching rule names the asset",
       {{"c/x_sd/x_sd.skel", "blob"}, {"c/x_sd/x_sd.atlas", "blob"}},
       {}, {{"1", "SD", "_sd"}, {"2", "X", "x"}}, {"x_sd|x_sd (X)|c/x_sd|x_sd.skel,x_sd.atlas"}},
      {"pages in a sub-folder belong to the asset above them, not to a pose asset beside",
       {{"chars/a/a.skel", "blob"}, {"chars/a/a.atlas", "blob"}, {"chars/a/images/a.png", "blob"},
        {"chars/a/images/hd/a2.png", "blob"}, {"chars/a/images/notes.json", "blob"},
        {"chars/a/aim/x.skel", "blob"}, {"chars/a/aim/x.atlas", "blob"}, {"chars/a/aim/img/x.png", "blob"},
        {"chars/lone/img/y.png", "blob"}},
       {}, {}, {"a|a|chars/a|a.skel,a.atlas,images/a.png,images/hd/a2.png",
                "a_aim|a_aim|chars/a/aim|x.skel,x.atlas,img/x.png"}},
      {"rule keys match case-insensitively",
       {{"c/Hero/Hero_SD.skel", "blob"}, {"c/Hero/Hero_SD.atlas", "blob"}},
       {}, {{"1", "Small", "_Sd"}}, {"Hero|Hero (Small)|c/Hero|Hero_SD.skel,Hero_SD.atlas"}},
  };
  for (const auto& c : cases) {
    // The root is passed through to each asset unchanged; it has no influence on the grouping.
    TreeCrawl crawl = GroupTreeEntries(Tree(c.entries), "root/", c.folders, c.rules);
    EXPECT_EQ(Summary(crawl.assets), c.expected) << c.name;
    for (auto& a : crawl.assets) EXPECT_EQ(a.remoteRoot, "root/") << c.name;
  }
}

TEST(TreeCrawl, UnreadableBodyYieldsNothingAndTruncationIsSeen) {
  // Two kinds of unusable body: text that is not JSON at all, and JSON whose "tree" is not a list.
  // Both give an empty result instead of an exception.
  EXPECT_TRUE(CrawlTreeBody("<html>", "", {}, {}).assets.empty());
  EXPECT_TRUE(CrawlTreeBody(R"({"tree": 5})", "", {}, {}).assets.empty());
  // A truncated listing is still used. The flag tells the caller that the list may be incomplete.
  TreeCrawl t = CrawlTreeBody(Tree({{"a/a.skel", "blob"}, {"a/a.atlas", "blob"}}, true).dump(), "", {}, {});
  EXPECT_TRUE(t.truncated);
  EXPECT_EQ(t.assets.size(), 1u);
}

// A handler wired to a fake server, with configuration and cache in a temporary place. The service
// addresses come from the server, so the code that recognises GitHub addresses runs without
// leaving this machine.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [m, st] = ConfigManager::Create();
    ASSERT_TRUE(st.ok());
    storage = std::move(m);
    // The handler gets a plain pointer to the storage, so the storage must outlive it.
    handler = std::make_unique<RemoteHandler>(storage.get(), std::make_shared<HttpClient>(std::chrono::seconds(5)),
                                              server.hosts());
  }
  // Has the form of a GitHub API address on the fake host; the server sees it as a path that
  // begins with /api.
  std::string TreeUrl() const { return server.hosts().githubApi + "/repos/o/r/git/trees/main?recursive=1"; }
  std::string RawRoot() const { return server.hosts().githubRaw + "/o/r/main/"; }

  Result<std::vector<RemoteAsset>> Fetch(const std::string& baseUrl, const std::string& metadataUrl = "",
                                         std::vector<std::string> folders = {}, std::vector<MappingRule> rules = {}) {
    auto r = handler->FetchRemoteAssets("id", "Src", baseUrl, metadataUrl, RawRoot(), "auto", folders, rules);
    // The cache is written in the background. Without this wait a test could look at the cache
    // folder, or start the next scan, before the file is there.
    handler->WaitForBackgroundWrites();
    return r;
  }

  // Members are destroyed from the last to the first, so the handler goes before the storage, the
  // server and the temporary configuration it works with.
  TempConfig cfg;
  FakeRemote server;
  std::unique_ptr<ConfigManager> storage;
  std::unique_ptr<RemoteHandler> handler;
};

TEST_F(Discovery, TreeScanNamesDedupesSortsAndCaches) {
  // The folders are deliberately out of order, and "x" occurs under both a and b, so sorting and
  // the handling of equal ids both show in the result.
  server.Set("/api/repos/o/r/git/trees/main", 200,
             Tree({{"b/zed/zed.skel", "blob"}, {"b/zed/zed.atlas", "blob"},
                   {"a/x/x.skel", "blob"}, {"a/x/x.atlas", "blob"},
                   {"b/x/x.skel", "blob"}, {"b/x/x.atlas", "blob"},
                   {"c/c01/c01.skel", "blob"}, {"c/c01/c01.atlas", "blob"},
                   {"c/c01_cut/c01_cut.skel", "blob"}, {"c/c01_cut/c01_cut.atlas", "blob"},
                   {"c/Up/Up.skel", "blob"}, {"c/Up/Up.atlas", "blob"}})
                 .dump());
  // The metadata refers to assets by id: "c01" is the costume's main skeleton and becomes "Ann -
  // Summer", "c01_cut" its cutscene. Assets it does not mention keep their own names.
  server.Set("/meta.json", 200,
             R"([{"charName":"Ann","costumes":[{"costumeName":"Summer","spine":"c01","cutscene":"c01_cut"}]}])");

  ::testing::internal::CaptureStdout();
  auto first = Fetch(TreeUrl(), server.origin() + "/meta.json");
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first.ok()) << first.error().message();
  std::vector<std::string> names;
  for (auto& a : *first) {
    names.push_back(a.displayName);
    EXPECT_EQ(a.sourceName, "Src");
  }
  // Byte order: capitals first; both folders holding x are offered, the later
  // one under its own folder's name, and the console says which got which.
  EXPECT_EQ(names, (std::vector<std::string>{"Ann - Summer", "Ann - Summer (Cutscene)", "Up", "x", "x (b)", "zed"}));
  std::vector<std::string> ids;
  for (auto& a : *first) ids.push_back(a.id + "=" + a.baseUrl);
  // The second x differs in its id, not just in the name shown, so the two can be told apart by
  // id.
  EXPECT_EQ(ids, (std::vector<std::string>{"c01=c/c01", "c01_cut=c/c01_cut", "Up=c/Up", "x=a/x", "x (b)=b/x", "zed=b/zed"}));
  EXPECT_NE(out.find("DUPLICATE ID [x]: a/x keeps it, b/x is offered as x (b)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SCANNING SOURCE [Src]: " + TreeUrl() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Applying metadata from: " + server.origin() + "/meta.json\n"), std::string::npos);
  EXPECT_NE(out.find("SCAN COMPLETE: Found 6 assets\n"), std::string::npos);

  auto reqs = server.requests();
  // One request for the tree and one for the metadata; grouping needs no request per folder.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].query, "recursive=1");
  EXPECT_EQ(reqs[0].userAgent, "Veskard-App");
  EXPECT_EQ(reqs[0].accept, "application/vnd.github.v3+json");

  // Reopening answers from the disk cache: same list, no request.
  server.ClearRequests();
  ::testing::internal::CaptureStdout();
  auto second = Fetch(TreeUrl(), server.origin() + "/meta.json");
  out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(second.ok());
  // Comparing the JSON text covers each field that is written to JSON, so nothing the scan worked
  // out may get lost on the way through the cache.
  EXPECT_EQ(Json(*second).dump(), Json(*first).dump());
  EXPECT_TRUE(server.requests().empty());
  // The entire output is compared, which also rules out a scan message or a second round of
  // applying metadata.
  EXPECT_EQ(out, "CACHE HIT: Loaded 6 assets from disk\n");

  // A refresh drops the cache; the next scan asks again.
  handler->RefreshSource(TreeUrl(), {});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(Fetch(TreeUrl(), server.origin() + "/meta.json").ok());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/api/repos/o/r/git/trees/main", "/meta.json"}));
}

TEST_F(Discovery, EmptyTreeWritesNoCache) {
  server.Set("/api/repos/o/r/git/trees/main", 200, Tree({}).dump());
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(Fetch(TreeUrl()).ok());
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("SCAN COMPLETE: Found 0 assets"), std::string::npos);
  // The cache folder itself exists; it just must not contain an entry for an empty result.
  EXPECT_TRUE(fs::is_empty(cfg.app() + "/cache"));
  ASSERT_TRUE(Fetch(TreeUrl()).ok());
  // Two scans, two requests: had the empty result been stored, the second scan would have been
  // answered from disk and a source filled later would still look empty.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Discovery, FailuresAndOtherPaths) {
  // Tree status other than 200.
  server.Set("/api/repos/o/r/git/trees/main", 404, "{}");
  ::testing::internal::CaptureStdout();
  // The status is turned into a message for the user, checked both on the console and in the
  // returned error.
  auto missing = Fetch(TreeUrl());
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("SCAN ERROR: GitHub API Error: 404"), std::string::npos);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "GitHub API Error: 404: the repository or branch was not found, or it is private. A token in Settings "
            "opens private repositories.");

  // A contents listing on the API host: folders become assets.
  server.Set("/api/repos/o/r/contents/chars", 200,
             R"([{"name":"hero","type":"dir","path":"chars/hero"},{"name":"x.png","type":"file","path":"chars/x.png"}])");
  auto listing = Fetch(server.hosts().githubApi + "/repos/o/r/contents/chars");
  ASSERT_TRUE(listing.ok());
  // Of the two entries only the folder counts; the file "x.png" beside it gives no asset.
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ((*listing)[0].id, "hero");
  EXPECT_EQ((*listing)[0].sourceType, "github");
  EXPECT_EQ((*listing)[0].baseUrl, "chars/hero");

  // A manifest elsewhere: display name falls back to the id; the type is always fileserver.
  server.Set("/m.json", 200,
             R"({"assets":[{"id":"k","sourceType":"github","files":["k.skel"]},{"id":"j","displayName":"Jay"}]})");
  // The metadata address has no answer set on the server, and the manifest must load all the same.
  auto manifest = Fetch(server.origin() + "/m.json", server.origin() + "/no-metadata.json");
  ASSERT_TRUE(manifest.ok());
  ASSERT_EQ(manifest->size(), 2u);
  // The list is sorted by display name, and a capital sorts before small letters, so "Jay" comes
  // first although "k" is first in the manifest.
  EXPECT_EQ((*manifest)[0].displayName, "Jay");
  EXPECT_EQ((*manifest)[1].displayName, "k");
  EXPECT_EQ((*manifest)[1].sourceType, "fileserver");
  EXPECT_EQ((*manifest)[1].files, std::vector<std::string>{"k.skel"});

  server.Set("/bad.json", 200, "<html>");
  auto bad = Fetch(server.origin() + "/bad.json");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 tests for a prefix; what follows is the JSON parser's own text and is
  // not pinned down.
  EXPECT_EQ(bad.error().message().rfind("failed to parse manifest: ", 0), 0u) << bad.error().message();

  // No request can be formed: a clear error, no crash.
  for (std::string url : {"", "not a url", "ftp://x/y", "http:///path"}) {
    auto r = Fetch(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_NE(r.error().message().find("cannot form a request"), std::string::npos) << r.error().message();
  }

  // Nothing listening: the transport error comes back.
  auto down = Fetch("http://127.0.0.1:1/repos/git/trees/x");
  EXPECT_FALSE(down.ok());
}

// A server that never stops answering costs a bounded amount of memory.
TEST_F(Discovery, AnAnswerPastTheBodyLimitIsAnError) {
  // A second handler on the same storage whose client reads at most 4096 bytes of a body.
  RemoteHandler capped(storage.get(), std::make_shared<HttpClient>(std::chrono::seconds(5), "ORVANE", HttpRedirects::Follow, 4096),
                       server.hosts());
  std::vector<std::pair<std::string, std::string>> entries;
  // Each entry takes a little over 50 bytes as JSON, so 200 of them come to more than 10000 bytes,
  // well past the limit. The assertion below guards this should the entries ever change.
  for (int i = 0; i < 200; ++i) entries.push_back({"c/a" + std::to_string(i) + "/x.skel", "blob"});
  const std::string body = Tree(entries).dump();
  ASSERT_GT(body.size(), 4096u);
  testing::Answer endless{200, body};
  // Without a declared length the size cannot be judged from the headers, so the limit has to act
  // while the body is being read.
  endless.noLength = true;
  server.Set("/api/repos/o/r/git/trees/main", endless);
  ::testing::internal::CaptureStdout();
  auto r = capped.FetchRemoteAssets("id", "Src", TreeUrl(), "", RawRoot(), "auto", {}, {});
  ::testing::internal::GetCapturedStdout();
  // The wait in Fetch covers only the fixture's own handler, so this one is waited for separately.
  capped.WaitForBackgroundWrites();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("the answer is larger than 4096 bytes"), std::string::npos) << r.error().message();
}

TEST_F(Discovery, UnusableMetadataKeepsNames) {
  server.Set("/api/repos/o/r/git/trees/main", 200, Tree({{"a/c01/c01.skel", "blob"}, {"a/c01/c01.atlas", "blob"}}).dump());
  // An HTML error page where JSON is expected, as a web server may send for a missing file.
  server.Set("/meta.json", 404, "<html>Not Found</html>");
  ::testing::internal::CaptureStdout();
  auto r = Fetch(TreeUrl(), server.origin() + "/meta.json");
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok());
  // Metadata only improves names: when it is unusable the scan still succeeds, the asset keeps its
  // folder's name, and the console gives the reason.
  EXPECT_EQ((*r)[0].displayName, "c01");
  EXPECT_NE(out.find("Metadata Parse Error: "), std::string::npos) << out;
}

}  // namespace
}  // namespace orvane
