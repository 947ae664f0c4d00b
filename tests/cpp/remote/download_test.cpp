/*
 * Exercises the way of a remote asset into the local cache and out again: building addresses,
 * fetching, checking contents, finalising, measuring and removing. A fake server supplies the
 * answers and records the requests, so a test can check both what is on disk and what was asked
 * for. A download puts files under assets/<source>/<id>, and finalising then reads that folder, so
 * it needs a download or prepared files first. Progress and log messages arrive as events in a
 * fake context. The remaining tests call the handler through the bridge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <fstream>

#include "common/fake_context.h"
#include "remote/fake_remote.h"
#include "remote/remote_handler.h"
#include "support/files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeContext;
using testing::FakeRemote;
using testing::TempConfig;

// Ends in a slash, so file names are appended directly.
const std::string kSpineboy = std::string(ORVANE_FIXTURES) + "/spine/4.1/spineboy/";

// The smallest byte string the cache takes for a PNG image: its signature,
// then (optionally) filler, then the end-of-image chunk.
std::string Png(size_t filler = 0) {
  // The lengths are given explicitly because the closing chunk starts with zero bytes; built from
  // the bare literal, that string would end at once and be empty. Png(n) is therefore 8 + n + 12
  // bytes long.
  return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(filler, 'x') +
         std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

std::string FileBytes(const std::string& path) { return ReadWholeFile(path).value(); }

// Every entry of a folder, part files included.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> out;
  // With an error code instead of an exception, a folder that does not exist gives an empty list,
  // just as an empty folder does.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to make comparisons stable.
  std::sort(out.begin(), out.end());
  return out;
}

// A handler set up on a temporary configuration, the fake server and a context that records
// events. The handler is declared last and so destroyed first, while everything it points to still
// exists.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [m, st] = ConfigManager::Create();
    ASSERT_TRUE(st.ok());
    storage = std::move(m);
    handler = std::make_unique<RemoteHandler>(storage.get(), std::make_shared<HttpClient>(std::chrono::seconds(5)),
                                              server.hosts());
    // Hands over the context through which progress and log events are sent; the tests read them
    // back from ctx.
    handler->Startup(&ctx);
  }

  RemoteAsset Asset(std::vector<std::string> files, std::string root = "", std::string base = "chars/a") {
    RemoteAsset a;
    a.id = "a";
    a.sourceName = "Src";
    // Without a root the files come from the fake server directly: "a.skel" is then asked for as
    // /files/chars/a/a.skel.
    a.remoteRoot = root.empty() ? server.origin() + "/files/" : root;
    a.baseUrl = std::move(base);
    a.files = std::move(files);
    return a;
  }
  // The cache folder is made of the source name and the asset's id; the remote base path "chars/a"
  // plays no part in it.
  std::string Folder() const { return cfg.assets() + "/Src/a"; }

  TempConfig cfg;
  FakeRemote server;
  FakeContext ctx;
  std::unique_ptr<ConfigManager> storage;
  std::unique_ptr<RemoteHandler> handler;
};

TEST(RemoteUrls, FileUrlHasOneSlashAtEachSeam) {
  // Both calls must give the same address: extra slashes at the seams are dropped and missing ones
  // added.
  EXPECT_EQ(AssetFileURL("http://h/root/", "/chars/a/", "a.skel"), "http://h/root/chars/a/a.skel");
  EXPECT_EQ(AssetFileURL("http://h/root", "chars/a", "a.skel"), "http://h/root/chars/a/a.skel");
}

TEST(RemoteUrls, RawContentGoesThroughTheCdn) {
  ConfigManager* none = nullptr;
  // Rewriting an address is pure text work, so neither storage nor HTTP client is needed. Default
  // hosts are used here because the rewrite depends on the real public addresses.
  RemoteHandler real(none, nullptr, ServiceHosts{});
  // Owner "o", repository "r" and branch "main" become "o/r@main", and the rest of the path
  // follows unchanged.
  EXPECT_EQ(real.convertToJsDelivr("https://raw.githubusercontent.com/o/r/main/chars/a/a.skel"),
            "https://cdn.jsdelivr.net/gh/o/r@main/chars/a/a.skel");
  // Without a branch and a path there is nothing to rewrite, so the address comes back as it was.
  // The same holds below for addresses already on the CDN and for other hosts.
  EXPECT_EQ(real.convertToJsDelivr("https://raw.githubusercontent.com/o/r"), "https://raw.githubusercontent.com/o/r");
  EXPECT_EQ(real.convertToJsDelivr("https://cdn.jsdelivr.net/gh/o/r@main/x"), "https://cdn.jsdelivr.net/gh/o/r@main/x");
  EXPECT_EQ(real.convertToJsDelivr("http://files.example/x.skel"), "http://files.example/x.skel");
  EXPECT_EQ(real.GetServiceHosts().githubApi, "https://api.github.com");
}

TEST_F(Download, FetchesThroughTheCdnAndFinalisesTheFolder) {
  // The files are offered only under the CDN path while the asset names the raw-content host, so
  // the download succeeds only if the address is rewritten.
  for (auto f : {"spineboy-pro.skel", "spineboy.atlas", "spineboy.png"})
    server.SetFile(std::string("/cdn/gh/o/r@main/chars/a/") + f, kSpineboy + f);
  RemoteAsset a = Asset({"spineboy-pro.skel", "spineboy.atlas", "spineboy.png"},
                        server.hosts().githubRaw + "/o/r/main/", "chars/a/");
  Status st = handler->DownloadRemoteAsset(a);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/cdn/gh/o/r@main/chars/a/spineboy-pro.skel",
                                                      "/cdn/gh/o/r@main/chars/a/spineboy.atlas",
                                                      "/cdn/gh/o/r@main/chars/a/spineboy.png"}));
  EXPECT_EQ(server.requests()[0].userAgent, "Orvane-Asset-Bridge");
  EXPECT_EQ(fs::file_size(Folder() + "/spineboy.png"), fs::file_size(kSpineboy + "spineboy.png"));

  // Finalising reads what lies in the folder: the .skel file makes the asset binary, and the
  // version is taken from the skeleton, so only its "4.1" beginning is checked.
  auto m = handler->FinalizeAsset("Src", "a");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->id, "a");
  EXPECT_TRUE(m->isRemote);
  EXPECT_EQ(m->sourceName, "Src");
  EXPECT_TRUE(m->isBinary);
  EXPECT_EQ(m->version.rfind("4.1", 0), 0u) << m->version;
  EXPECT_TRUE(m->hasAtlas);

  // Present files are not fetched again; a deleted one is.
  server.ClearRequests();
  // Presence is judged file by file: with all three there nothing is requested, and after one is
  // deleted only that one is.
  ASSERT_TRUE(handler->DownloadRemoteAsset(a).ok());
  EXPECT_TRUE(server.requests().empty());
  fs::remove(Folder() + "/spineboy.atlas");
  ASSERT_TRUE(handler->DownloadRemoteAsset(a).ok());
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/cdn/gh/o/r@main/chars/a/spineboy.atlas"});
}

// A failure before any file arrived leaves no folder to be taken for a
// cached asset; a file past the size limit is refused however it is sent.
TEST_F(Download, AFailedFirstFileLeavesNoFolderAndOversizedFilesAreRefused) {
  handler->SetDownloadLimit(1000);
  Answer unannounced{200, std::string(5000, 'x')};
  // The first oversized answer declares its 5000 bytes and can be refused up front. This one does
  // not, so the limit of 1000 has to be noticed during the transfer; the message is the same for
  // both.
  unannounced.noLength = true;
  const struct {
    const char* name;
    Answer answer;
    std::string expected;
  } cases[] = {
      {"missing", Answer{404, "nope"}, "cdn error 404: check if repo is public"},
      {"announced too large", Answer{200, std::string(5000, 'x')}, "download of a.skel refused: larger than the limit of 1000 bytes"},
      {"runs past the limit", unannounced, "download of a.skel refused: larger than the limit of 1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Set("/files/chars/a/a.skel", c.answer);
    Status st = handler->DownloadRemoteAsset(Asset({"a.skel", "a.atlas"}));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), c.expected);
    // Also the starting point for the next case: a folder left behind here would blur what the
    // next answer caused.
    EXPECT_FALSE(fs::exists(Folder()));
  }
  // A file that arrived stays for the next try.
  handler->SetDownloadLimit(0);
  server.SetFile("/files/chars/a/a.skel", kSpineboy + "spineboy-pro.skel");
  server.Set("/files/chars/a/a.atlas", 404, "nope");
  ASSERT_FALSE(handler->DownloadRemoteAsset(Asset({"a.skel", "a.atlas"})).ok());
  // The first file arrived whole, so it is kept after the second one failed, and no part file lies
  // beside it.
  EXPECT_EQ(Entries(Folder()), std::vector<std::string>{"a.skel"});
}

// A download reports which file of how many it is on and the bytes so far;
// each finished file reports its whole size, the last one "done".
TEST_F(Download, ReportsFilesAndBytesAsItGoes) {
  for (auto f : {"spineboy-pro.skel", "spineboy.png"})
    server.SetFile(std::string("/files/chars/a/") + f, kSpineboy + f);
  ASSERT_TRUE(handler->DownloadRemoteAsset(Asset({"spineboy-pro.skel", "spineboy.png"})).ok());
  auto events = ctx.eventsNamed("download_progress");
  ASSERT_GE(events.size(), 2u);
  const int64_t skel = static_cast<int64_t>(fs::file_size(kSpineboy + "spineboy-pro.skel"));
  const int64_t png = static_cast<int64_t>(fs::file_size(kSpineboy + "spineboy.png"));
  std::vector<Json> finished;  // reports of a file received whole
  int64_t lastBytes = 0;
  // File indexes in the reports count from 1.
  size_t lastIndex = 1;
  for (const auto& e : events) {
    const Json& p = e.data[0];
    EXPECT_EQ(p["sourceName"], "Src");
    EXPECT_EQ(p["id"], "a");
    EXPECT_EQ(p["fileCount"], 2);
    // Bytes only grow within a file; files come in order.
    const size_t index = p["fileIndex"].get<size_t>();
    // Byte counts start again with each file, so they are compared only while the index stays the
    // same.
    if (index == lastIndex) EXPECT_GE(p["bytes"].get<int64_t>(), lastBytes);
    EXPECT_GE(index, lastIndex);
    lastIndex = index;
    lastBytes = p["bytes"].get<int64_t>();
    // Equal bytes and total are not enough; the figure must also match the size of the file on
    // disk for that index.
    if (p["bytes"] == p["total"] && (p["fileIndex"] == 1 ? p["bytes"] == skel : p["bytes"] == png)) finished.push_back(p);
  }
  ASSERT_FALSE(finished.empty());
  EXPECT_EQ(events.back().data[0]["file"], "spineboy.png");
  EXPECT_EQ(events.back().data[0]["bytes"], png);
  EXPECT_EQ(events.back().data[0]["total"], png);
  EXPECT_EQ(events.back().data[0]["done"], true);
  // Written as i + 1 < size because size() is unsigned, and subtracting 1 from an empty list would
  // wrap around. Only the very last report may say "done".
  for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].data[0]["done"], false);

  // Files already cached report as finished without a transfer.
  const size_t before = events.size();
  ASSERT_TRUE(handler->DownloadRemoteAsset(Asset({"spineboy-pro.skel", "spineboy.png"})).ok());
  events = ctx.eventsNamed("download_progress");
  // The context keeps events from the start of the test, so those of the first download are cut
  // off before the second is judged.
  events.erase(events.begin(), events.begin() + static_cast<long>(before));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].data[0]["bytes"], skel);
  EXPECT_EQ(events[1].data[0]["done"], true);
}

TEST_F(Download, StopsAtTheFirstMissingFile) {
  server.Set("/files/chars/a/one.png", 200, Png(1));
  // The third file is available on the server. That it is never requested can therefore only come
  // from stopping at the second, for which no answer was set.
  server.Set("/files/chars/a/three.png", 200, Png(3));
  Status st = handler->DownloadRemoteAsset(Asset({"one.png", "two.png", "three.png"}));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "cdn error 404: check if repo is public");
  EXPECT_TRUE(fs::exists(Folder() + "/one.png"));
  EXPECT_FALSE(fs::exists(Folder() + "/two.png"));
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/files/chars/a/one.png", "/files/chars/a/two.png"}));
}

TEST_F(Download, BrokenTransferLeavesNoFileThatPassesForComplete) {
  // Announces 200020 bytes but breaks off after 1000, so the transfer itself shows that something
  // is missing.
  Answer cut{200, Png(200000), 1000};
  server.Set("/files/chars/a/big.png", cut);
  Status st = handler->DownloadRemoteAsset(Asset({"big.png"}));
  ASSERT_FALSE(st.ok());
  // Either outcome is accepted, no folder or an empty one; what matters is that no partial file is
  // later counted as present.
  EXPECT_TRUE(!fs::exists(Folder()) || fs::is_empty(Folder())) << "a partial file stayed behind";

  server.Set("/files/chars/a/big.png", 200, Png(200000));
  ASSERT_TRUE(handler->DownloadRemoteAsset(Asset({"big.png"})).ok());
  EXPECT_EQ(fs::file_size(Folder() + "/big.png"), Png(200000).size());
}

TEST_F(Download, FilesThatDoNotLookLikeWhatTheyClaimAreNotKept) {
  const std::string html = "<!DOCTYPE html>\n<html><body>Rate limit exceeded</body></html>\n";
  const std::string png = FileBytes(kSpineboy + "spineboy.png");
  const std::string json = FileBytes(kSpineboy + "spineboy-pro.json");
  // Builds an answer that declares no length and may stop early. Such a cut looks like the normal
  // end of the body, so only a check of the contents can reveal it.
  auto noLength = [](std::string body, size_t cut = std::string::npos) {
    Answer a{200, std::move(body)};
    a.noLength = true;
    a.cutAfter = cut;
    return a;
  };
  struct Case {
    std::string file;
    Answer answer;
    std::string expected;  // part of the error, after the file's name
  };
  // Covers three ways to fail: a body of another kind, a body of the right kind that stops
  // halfway, and a transfer that ends before its declared length.
  const std::vector<Case> cases = {
      {"x.skel", {200, html}, "x.skel is not a Spine skeleton (it looks like a web page)"},
      {"x.png", {200, html}, "x.png is not a PNG image (it looks like a web page)"},
      {"x.json", {200, R"({"message":"Not Found"})"}, "x.json is not a Spine skeleton"},
      {"x.atlas", {200, "Not Found"}, "x.atlas is not a Spine atlas"},
      {"cut.png", noLength(png, png.size() / 2), "cut.png is cut short"},
      {"cut.json", noLength(json, json.size() / 2), "cut.json is not valid JSON"},
      {"short.png", Answer{200, png, png.size() / 2}, ""},  // declared length, body breaks off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    server.Set("/files/chars/a/" + c.file, c.answer);
    Status st = handler->DownloadRemoteAsset(Asset({c.file}));
    ASSERT_FALSE(st.ok());
    // An empty expected text is found in any string, so for "short.png" only the failure and the
    // empty folder are tested.
    EXPECT_NE(st.error().message().find(c.expected), std::string::npos) << st.error().message();
    EXPECT_EQ(Entries(Folder()), std::vector<std::string>{}) << "something stayed behind";
  }

  // The real files pass, with a length or without one, and a refused file
  // is fetched again rather than taken for present.
  for (auto [file, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"spineboy-pro.skel", FileBytes(kSpineboy + "spineboy-pro.skel")},
           {"spineboy-pro.json", json},
           {"spineboy.atlas", FileBytes(kSpineboy + "spineboy.atlas")},
           {"x.png", png}}) {
    SCOPED_TRACE(file);
    // "x.png" was refused above under this same address. The server now has the real image for it,
    // and the download must ask again.
    server.Set("/files/chars/a/" + file, noLength(bytes));
    Status st = handler->DownloadRemoteAsset(Asset({file}));
    ASSERT_TRUE(st.ok()) << st.error().message();
    EXPECT_EQ(FileBytes(Folder() + "/" + file), bytes);
  }
}

TEST_F(Download, OverlappingDownloadsOfOneAssetFetchEachFileOnce) {
  // Four MiB of filler make the transfer long enough for the four calls to overlap.
  const std::string big = Png(4 << 20);
  server.Set("/files/chars/a/big.png", 200, big);
  // The list has its full size before the threads start and each thread writes only its own slot,
  // so no lock is needed; the results are read after all threads have been joined.
  std::vector<Status> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = handler->DownloadRemoteAsset(Asset({"big.png"})); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r.ok()) << r.error().message();
  // A single request for four callers: the others have to wait for it or find the finished file.
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/files/chars/a/big.png"});
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
  EXPECT_TRUE(FileBytes(Folder() + "/big.png") == big) << "the kept file is not the body that was sent";
  EXPECT_EQ(Entries(Folder()), std::vector<std::string>{"big.png"});
}

TEST_F(Download, NamesAreEncodedSegmentBySegment) {
  // The slash between segments stays, while the characters inside a segment are encoded: blank to
  // %20, # to %23 and % to %25. An unencoded # would cut the rest off the path.
  EXPECT_EQ(AssetFileURL("http://h/root/", "chars/a b", "sub/my file#1%.png"),
            "http://h/root/chars/a%20b/sub/my%20file%231%25.png");
  // The accented letter is two bytes in UTF-8 and gives two codes, %C3%A9. The question mark must
  // become %3F, since it would otherwise start a query.
  EXPECT_EQ(AssetFileURL("http://h/r", "ch\xc3\xa9/x", "a?.skel"), "http://h/r/ch%C3%A9/x/a%3F.skel");
  server.Set("/files/chars/a b/my file.png", 200, Png(5));
  Status st = handler->DownloadRemoteAsset(Asset({"my file.png"}, "", "chars/a b"));
  ASSERT_TRUE(st.ok()) << st.error().message();
  // Encoding applies to the address only; on disk the file has its plain name.
  EXPECT_EQ(FileBytes(Folder() + "/my file.png"), Png(5));
}

TEST_F(Download, BlankSourcesAreRefusedAtTheBridge) {
  Bridge bridge;
  handler->Bind(bridge);
  Json good = {{"id", "s"}, {"name", "N"}, {"baseUrl", "https://example.org/manifest.json"}};
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  // Copies the valid record and replaces a single value, so that each case fails for one reason
  // only.
  auto without = [&](const char* key, Json value) {
    Json j = good;
    j[key] = std::move(value);
    return Json::array({j});
  };
  // A missing argument and a null record are treated like a record without values, so the id,
  // which is checked first, is reported. Values made only of blanks count as empty.
  const Case cases[] = {
      {"no arguments", Json::array(), "cannot save remote source: its id is blank"},
      {"null record", Json::array({nullptr}), "cannot save remote source: its id is blank"},
      {"blank id", without("id", "  "), "cannot save remote source: its id is blank"},
      {"blank name", without("name", ""), "cannot save remote source \"s\": its name is blank"},
      {"blank address", without("baseUrl", " "), "cannot save remote source \"s\": its address (baseUrl) is blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallOutcome out = bridge.Invoke("remote.RemoteHandler.SaveRemote", c.args);
    EXPECT_EQ(out.ToJson().value("error", ""), c.error) << out.ToJson().dump();
  }
  // The settings still hold an empty list, so none of the refused records was written.
  EXPECT_EQ(ReadWholeFile(storage->settingsPath()).value(), "[]");
  EXPECT_EQ(bridge.Invoke("remote.RemoteHandler.DeleteRemote", Json::array()).ToJson().value("error", ""),
            "cannot delete remote source: no id given");
}

TEST_F(Download, TransportFailureAndUnformableUrls) {
  Status down = handler->DownloadRemoteAsset(Asset({"a.png"}, "http://127.0.0.1:1/"));
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().message().rfind("cdn connection failed: ", 0), 0u) << down.error().message();
  // "nowhere" has neither scheme nor host, so the call fails before any connection is tried, with
  // a different message from the one for a failed connection.
  Status bad = handler->DownloadRemoteAsset(Asset({"a.png"}, "nowhere"));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("cannot form a request"), std::string::npos);
}

TEST_F(Download, NamesThatLeaveTheCacheAreRefusedBeforeAnyWrite) {
  struct Case {
    std::string source, id, file;
  };
  // Each row spoils one of source, id and file, with parent steps, absolute paths, empty names, a
  // single dot, a drive letter, backslashes or a doubled slash.
  const std::vector<Case> cases = {
      {"..", "a", "a.png"},       {"Src", "../../x", "a.png"}, {"Src", "a", "../../../evil.png"},
      {"/tmp", "a", "a.png"},     {"Src", "/abs", "a.png"},    {"Src", "a", "/tmp/evil.png"},
      {"", "a", "a.png"},         {"Src", "", "a.png"},        {"Src", "a", ""},
      {"Src", "a/../..", "x.png"}, {"C:", "a", "a.png"},       {"Src", "a", "sub//x.png"},
      {"Src", ".", "a.png"},      {"Src", "a", "..\\..\\x.png"},
  };
  server.Set("/files/chars/a/a.png", 200, "x");
  for (const auto& c : cases) {
    // A valid name comes first. The request list must still be empty at the end, so all names have
    // to be checked before the first file is fetched.
    RemoteAsset a = Asset({"ok.png", c.file});
    a.sourceName = c.source;
    a.id = c.id;
    Status st = handler->DownloadRemoteAsset(a);
    ASSERT_FALSE(st.ok()) << c.source << " " << c.id << " " << c.file;
    EXPECT_NE(st.error().message().find("refused"), std::string::npos) << st.error().message();
    // Finalising builds the same folder path and must fail as well. Where only the file name was
    // bad, it fails because no folder was created.
    auto f = handler->FinalizeAsset(c.source, c.id);
    EXPECT_FALSE(f.ok());
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::is_empty(cfg.assets()));
}

TEST_F(Download, RemovalStaysInsideTheCache) {
  fs::create_directories(Folder());
  WriteWholeFile(Folder() + "/a.png", "x");
  fs::create_directories(cfg.dir() + "/outside");

  // Each pair would name something other than one asset's folder: an empty or "." id would stand
  // for the source's whole folder, and ".." would step out of the assets folder.
  for (auto [source, id] : std::vector<std::pair<std::string, std::string>>{{"", "a"}, {"..", "outside"}, {"Src", ""},
                                                                             {"Src", "."}}) {
    Status st = handler->RemoveAssetCache(source, id);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "invalid paths provided");
  }
  auto logs = ctx.eventsNamed("link:log");
  // One log event per refused call, in addition to the returned error.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0].data[0]["level"], "error");
  EXPECT_EQ(logs[0].data[0]["message"].get<std::string>().rfind("Invalid paths provided: ", 0), 0u);
  EXPECT_TRUE(fs::exists(cfg.dir() + "/outside"));
  EXPECT_TRUE(fs::exists(Folder()));

  ASSERT_TRUE(handler->RemoveAssetCache("Src", "a").ok());
  EXPECT_FALSE(fs::exists(Folder()));
  // Only the asset's own folder goes; the source's folder stays, even when it is now empty.
  EXPECT_TRUE(fs::exists(cfg.assets() + "/Src"));
  EXPECT_EQ(ctx.eventsNamed("link:log").back().data[0]["message"], "Removing Downloaded Asset: " + Folder());
  EXPECT_TRUE(handler->RemoveAssetCache("Src", "a").ok());  // already gone: no error
}

TEST_F(Download, FinaliseNeedsASkeleton) {
  fs::create_directories(Folder());
  // An image alone: the folder exists and has contents, but without a skeleton there is nothing to
  // load. The last line covers a folder that does not exist.
  fs::copy_file(kSpineboy + "spineboy.png", Folder() + "/spineboy.png");
  auto m = handler->FinalizeAsset("Src", "a");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "no valid spine assets found in cache");
  EXPECT_FALSE(handler->FinalizeAsset("Src", "missing").ok());
}

TEST_F(Download, CacheSizeAndClearing) {
  fs::create_directories(Folder() + "/deeper");
  WriteWholeFile(Folder() + "/one.bin", std::string(1048576, 'a'));
  WriteWholeFile(Folder() + "/deeper/two.bin", std::string(524288, 'b'));
  auto size = handler->GetCacheSize();
  ASSERT_TRUE(size.ok());
  // 1048576 + 524288 = 1572864 bytes, which is 1.5 times 1048576. So a megabyte counts as 1024 *
  // 1024 bytes, and files in subfolders are included.
  EXPECT_EQ(*size, "1.50 MB");

  ASSERT_TRUE(handler->ClearAllCache().ok());
  // Clearing removes the contents but leaves the assets folder in place, so later calls still find
  // it; the folder for scan results is there afterwards too.
  EXPECT_TRUE(fs::is_directory(cfg.assets()));
  EXPECT_TRUE(fs::is_empty(cfg.assets()));
  EXPECT_EQ(*handler->GetCacheSize(), "0.00 MB");
  EXPECT_TRUE(fs::is_directory(cfg.app() + "/cache"));
}

TEST_F(Download, HealthAsksTheRepositoryPage) {
  server.Set("/web/o/good", 200, "<html>");
  // For an API address the check asks for the repository's web page, here /web/o/good, and not for
  // the tree itself. Other addresses, like the manifest below, are asked for directly.
  EXPECT_TRUE(handler->CheckSourceHealth(server.hosts().githubApi + "/repos/o/good/git/trees/main?recursive=1"));
  EXPECT_FALSE(handler->CheckSourceHealth(server.hosts().githubApi + "/repos/o/gone/git/trees/main?recursive=1"));
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/web/o/good", "/web/o/gone"}));
  EXPECT_EQ(server.requests()[0].userAgent, "Orvane-HealthCheck/1.0");

  server.Set("/manifest.json", 200, "{}");
  EXPECT_TRUE(handler->CheckSourceHealth(server.origin() + "/manifest.json"));
  EXPECT_FALSE(handler->CheckSourceHealth("no url"));
  EXPECT_FALSE(handler->CheckSourceHealth("http://127.0.0.1:1/x"));
}

TEST_F(Download, EveryCatalogueMethodIsBound) {
  Bridge bridge;
  handler->Bind(bridge);
  // The page calls these methods by their full text name, so a name that is missing or misspelt in
  // Bind would otherwise show only when it is called.
  for (auto m : {"GetRemotes", "SaveRemote", "DeleteRemote", "CheckSourceHealth", "FetchRemoteAssets",
                 "RefreshSource", "DownloadRemoteAsset", "FinalizeAsset", "RemoveAssetCache", "GetCachePath",
                 "GetCacheFolder", "GetCacheSize", "ClearAllCache", "Startup", "GetServiceHosts"})
    EXPECT_TRUE(bridge.Has(std::string("remote.RemoteHandler.") + m)) << m;

  // Records cross by the catalogue's JSON names; empty lists travel as null.
  Json source = {{"id", "s"}, {"name", "N"}, {"active", true}, {"baseUrl", "b"}, {"folderPaths", Json::array()}};
  EXPECT_EQ(bridge.Invoke("remote.RemoteHandler.SaveRemote", Json::array({source})).ToJson().dump(),
            R"({"result":null})");
  Json got = bridge.Invoke("remote.RemoteHandler.GetRemotes", Json::array()).result;
  // An empty list that was saved comes back as an empty list, while the list the record never had
  // comes back as null.
  EXPECT_EQ(got[0]["folderPaths"], Json::array());
  EXPECT_TRUE(got[0]["mappingRules"].is_null());
  server.Set("/empty.json", 200, R"({"assets":[]})");
  // Arguments go by position, and the two nulls at the end stand for the folder and rule lists, so
  // null has to be accepted for an empty list on the way in as well.
  Json none = bridge.Invoke("remote.RemoteHandler.FetchRemoteAssets",
                            Json::array({"s", "N", server.origin() + "/empty.json", "", "", "auto", nullptr, nullptr}))
                  .result;
  EXPECT_TRUE(none.is_null());
  EXPECT_EQ(bridge.Invoke("remote.RemoteHandler.GetServiceHosts", Json::array()).result["cdn"],
            server.hosts().cdn);
}

}  // namespace
}  // namespace orvane
