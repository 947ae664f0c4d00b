// Dropped files uploaded by the page: written under this run's folder in the
// cache, names from the page checked, the same guards as calls, and the
// run's folder gone when the shell stops.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/web/upload_paths.h"
#include "support/files.h"
#include "web/web_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class WebUploadTest : public WebShellTest {
 protected:
  void SetUp() override {
    config_ = fs::temp_directory_path() / ("orvane-upload-" + std::to_string(::getpid()));
    fs::remove_all(config_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    oldConfig_ = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    WebShellTest::SetUp();
  }
  void TearDown() override {
    WebShellTest::TearDown();
    ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    fs::remove_all(config_);
  }
  httplib::Result Upload(const std::string& query, const std::string& body, httplib::Headers headers) {
    return Post("/__orvane/upload?" + query, body, std::move(headers));
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path config_;
  std::string oldConfig_;
};

TEST_F(WebUploadTest, FilesLandInTheRunFolderAndOutlastTheRun) {
  auto r = Upload("batch=drop-1&path=coin%2Fcoin.atlas", "atlas bytes", Auth());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  Json answer = Json::parse(r->body)["result"];
  const fs::path file = answer["path"].get<std::string>();
  const fs::path folder = answer["folder"].get<std::string>();
  EXPECT_EQ(Read(file), "atlas bytes");
  EXPECT_EQ(file, folder / "coin" / "coin.atlas");
  const fs::path run = folder.parent_path();
  EXPECT_EQ(run.parent_path(), config_ / "Orvane" / "cache" / "uploads");
  EXPECT_EQ(folder.filename(), "drop-1");

  // A second file of the same drop, and binary bytes, arrive whole.
  std::string binary("\x89PNG\r\n\x1a\n\0\0\xff", 11);
  r = Upload("batch=drop-1&path=coin%2Fcoin.png", binary, Auth());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(Read(folder / "coin" / "coin.png"), binary);

  shell->Stop();
  server.join();
  // The library lists dropped files again at the next start.
  EXPECT_TRUE(fs::exists(folder / "coin" / "coin.png"));
  // The fixture stops the shell again; give it one to stop.
  server = std::thread([] {});
}

TEST_F(WebUploadTest, NamesFromThePageAreCheckedAndGuardsHold) {
  const std::string cookie = "orvane_token_" + std::to_string(shell->port()) + "=" + shell->token();
  struct Case {
    const char* what;
    std::string query;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"parent segment", "batch=b&path=..%2Foutside.txt", Auth(), 400},
      {"absolute path", "batch=b&path=%2Fetc%2Fpasswd", Auth(), 400},
      {"empty segment", "batch=b&path=a%2F%2Fb", Auth(), 400},
      {"backslash", "batch=b&path=a%5C..%5Cb", Auth(), 400},
      {"control character", "batch=b&path=a%0Ab", Auth(), 400},
      {"no path", "batch=b", Auth(), 400},
      {"batch escapes", "batch=..&path=a.txt", Auth(), 400},
      {"batch with a slash", "batch=a%2Fb&path=a.txt", Auth(), 400},
      {"name past 255 bytes", "batch=b&path=" + std::string(256, 'n'), Auth(), 400},
      {"no token", "batch=b&path=a.txt", {{"Host", HostHeader()}}, 403},
      {"the old cookie", "batch=b&path=a.txt", {{"Host", HostHeader()}, {"Cookie", cookie}}, 403},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Upload(c.query, "x", c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
  }
  // Nothing was written anywhere.
  EXPECT_FALSE(fs::exists(config_ / "Orvane" / "cache" / "uploads"));
  EXPECT_FALSE(fs::exists(config_ / "Orvane" / "cache" / "outside.txt"));
}

// Runs a browser shell of its own until stopped; `port` is known once started.
struct OwnShell {
  OwnShell() {
    WebShellConfig config;
    std::promise<void> up;
    config.announce = [&](const std::string&) { up.set_value(); };
    shell = std::make_unique<WebShell>(config);
    options.router = &router;
    options.bridge = &bridge;
    thread = std::thread([this] { result = shell->Run(options); });
    up.get_future().wait();
  }
  ~OwnShell() {
    shell->Stop();
    if (thread.joinable()) thread.join();
  }
  Bridge bridge;
  OneFile files;
  Router router{&files, [] { return static_cast<Context*>(nullptr); }};
  WindowOptions options;
  std::unique_ptr<WebShell> shell;
  std::thread thread;
  Status result;
};

TEST_F(WebUploadTest, LongNamesFitAndSignalsStopLikeQuit) {
  // A name as long as the disk takes: its temporary name must fit as well.
  const std::string longName = std::string(251, 'n') + ".png";
  auto r = Upload("batch=drop-1&path=" + longName, "png bytes", Auth());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const fs::path run = fs::path(Json::parse(r->body)["result"]["folder"].get<std::string>()).parent_path();
  EXPECT_EQ(Read(run / "drop-1" / longName), "png bytes");
  {
    OwnShell second;  // another instance leaves this run's drops alone
  }
  EXPECT_EQ(Read(run / "drop-1" / longName), "png bytes");
  // One server at a time hears the signals.
  shell->Stop();
  server.join();
  server = std::thread([] {});

  // Ctrl+C and SIGTERM end the server the way Quit does: it stops cleanly,
  // lets go of its run folder and keeps the drops the library lists.
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    OwnShell own;
    httplib::Client cli("127.0.0.1", own.shell->port());
    auto up = cli.Post("/__orvane/upload?batch=d&path=a.atlas",
                       {{"X-Orvane-Token", own.shell->token()}, {"Host", "127.0.0.1:" + std::to_string(own.shell->port())}},
                       "atlas", "application/octet-stream");
    ASSERT_TRUE(up);
    ASSERT_EQ(up->status, 200) << up->body;
    const fs::path ownRun = fs::path(Json::parse(up->body)["result"]["folder"].get<std::string>()).parent_path();
    ::kill(::getpid(), sig);
    own.thread.join();
    EXPECT_TRUE(own.result.ok());
    EXPECT_EQ(Read(ownRun / "d" / "a.atlas"), "atlas");
    EXPECT_TRUE(FileLock::Acquire(ownRun.string(), false).ok());
  }
}

// Drops the library lists stay; a live run's folder stays; the rest go.
TEST_F(WebUploadTest, TheSweepKeepsListedDropsAndLiveRuns) {
  const fs::path uploads = fs::path(UploadsFolder().value());
  auto drop = [&](const std::string& run) {
    fs::create_directories(uploads / run / "d");
    std::ofstream(uploads / run / "d" / "a.json") << "{}";
    return (uploads / run / "d" / "a.json").string();
  };
  const std::string listed = drop("listed");
  drop("removed-from-list");
  drop("crashed");
  drop("live");
  Result<FileLock> live = ClaimUploadRun((uploads / "live").string());
  ASSERT_TRUE(live.ok());
  const Json library = {{"assets", Json::array({{{"id", "a"}, {"skelFile", {{"path", listed}}}}})},
                        {"imports", Json::array({{{"path", (uploads / "listedx").string()}}})}};
  EXPECT_EQ(SweepUploadRuns(uploads.string(), library), 2u);
  EXPECT_TRUE(fs::exists(listed));
  EXPECT_TRUE(fs::exists(uploads / "live" / "d" / "a.json"));
  EXPECT_FALSE(fs::exists(uploads / "removed-from-list"));
  EXPECT_FALSE(fs::exists(uploads / "crashed"));
}

}  // namespace
}  // namespace orvane
