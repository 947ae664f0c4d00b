/*
 * Runs the updater end to end against a real HTTP server on loopback and real files in temp
 * folders. A test adds its routes, starts the server and lets CheckForUpdates read the manifest;
 * ProcessUpdate then downloads the build, compares its checksum, replaces a dummy executable and
 * starts it. The order matters, since an install is refused unless the last check found a newer
 * build. A fake context records the events, messages and window operations, and a marker file
 * written by the new build proves that it ran.
 */
#include "update/updater_service.h"

#include <gtest/gtest.h>

#include <future>
#include <httplib.h>
#include <openssl/evp.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "common/fake_context.h"
#include "update/executable_replacement.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A real HTTP server on a free loopback port, serving whatever routes the test adds.
class LoopbackServer {
 public:
  LoopbackServer() {}
  ~LoopbackServer() { Stop(); }
  // Binds on the calling thread, so the port is known and Url can be used as soon as this returns;
  // only the serving loop runs on the other thread. Routes are added before this call because the
  // server reads its route table without a lock.
  void Start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
  }
  // A server that was never started, or is already stopped, has no joinable thread and is left
  // alone, so the destructor can call this again. stop must come before join: the serving loop
  // doesn't end by itself.
  void Stop() {
    if (thread_.joinable()) {
      server.stop();
      thread_.join();
    }
  }
  // Before Start the port is still 0, so tests build their URLs after it.
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server server;

 private:
  int port_ = 0;
  // Its loop uses the server member through this, so the object must outlive the thread; the
  // destructor joins it through Stop.
  std::thread thread_;
};

// A port nobody listens on: bound once to learn a free number, then closed.
std::string DeadUrl() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen number
  // back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/gone";
}

// Gives 64 lower-case hex digits, two for each of the 32 digest bytes. The checksum tests depend
// on the lower case.
std::string Sha256Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  // Two digits and the terminating zero.
  char buf[3];
  for (unsigned int i = 0; i < len; ++i) {
    // The width of 2 keeps leading zeros: byte 10 becomes "0a", where plain %x would give "a" and
    // shorten the hash.
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A file that can't be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& data, fs::perms perms) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the mode changes. Setting the mode explicitly also makes it independent of the umask.
  std::ofstream(p, std::ios::binary) << data;
  fs::permissions(p, perms);
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string and not a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "orvane-update-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;  // a throw from here would end the whole test binary
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// On 64-bit x86 Linux the key is compared with a literal, so a change in the parts it is made of
// shows up there; elsewhere it is only checked against those same parts.
TEST(UpdatePlatformKeyTest, NamesThisBuild) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(UpdatePlatformKey(), "linux_standard_amd64_embed");
#else
  EXPECT_EQ(UpdatePlatformKey(), BuildOS() + "_standard_" + BuildArch() + "_embed");
#endif
}

TEST(UpdateMetadataTest, BuiltInDocumentParses) {
  UpdaterService service;
  auto m = service.GetMetadata();
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->appName, "ORVANE");
  // The update tests below count on this version: they offer 1.0.4 as newer and 1.0.3 as not
  // newer. Raising it means changing their manifests too.
  EXPECT_EQ(m->semVer, "1.0.3");
  EXPECT_EQ(m->displayVersion, "1.0.3-ALPHA");
  EXPECT_EQ(m->buildDate, "2026.02 Late");
  ASSERT_EQ(m->links.size(), 3u);
  EXPECT_EQ(m->links[0].label, "REPOSITORY");
  EXPECT_EQ(m->links[1].label, "LICENSE");
  EXPECT_EQ(m->links[2].label, "RELEASES");
}

TEST(CheckForUpdatesTest, AnswersFromTheManifest) {
  const std::string key = UpdatePlatformKey();
  // Builds a manifest with an entry for the running platform, so a case differs only in its
  // version. The "extra" field shows that unknown keys don't upset the parser.
  auto withPlatform = [&](const std::string& version) {
    Json m = {{"version", version},
              {"changelog", "Faster loading."},
              {"platforms", {{key, {{"url", "https://example.test/orvane"}, {"checksum", "abc123"}}}}},
              {"extra", 1}};
    return m.dump();
  };
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string errorPrefix;  // empty: success expected
    bool available;
    // Separate from available, because a build for this platform is described even when it isn't
    // newer: version 1.0.3 gives available false with the info filled, while a manifest without
    // this platform gives false for both.
    bool infoFilled;
  };
  const Case cases[] = {
      {"not found", 404, "missing", "server error: 404", false, false},
      {"no platforms", 200, R"({"version":"9.9.9","changelog":"x"})", "", false, false},
      {"other platform only", 200,
       R"({"version":"9.9.9","platforms":{"windows_standard_amd64_embed":{"url":"u","checksum":"c"}}})", "", false,
       false},
      {"equal version", 200, withPlatform("1.0.3"), "", false, true},
      {"pre-release of this version", 200, withPlatform("1.0.3-rc.1"), "", false, true},
      {"newer version", 200, withPlatform("1.0.4"), "", true, true},
      {"newer with build metadata", 200, withPlatform("1.0.4+nightly.3"), "", true, true},
      {"leading zero", 200, withPlatform("1.0.03"), "remote version error: ", false, false},
      {"malformed body", 200, "{not json", "failed to parse manifest: ", false, false},
      {"platforms of wrong type", 200, R"({"version":"1.0.4","platforms":[1]})", "failed to parse manifest: ", false,
       false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and service for each case, so no route or earlier result carries over.
    LoopbackServer srv;
    srv.server.Get("/update.json", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    srv.Start();
    UpdaterService service;
    service.SetManifestUrl(srv.Url("/update.json"));

    auto r = service.CheckForUpdates();
    if (!c.errorPrefix.empty()) {
      ASSERT_FALSE(r.ok());
      // rfind with start position 0 can only match at the beginning, so a result of 0 means
      // "starts with". The rest of the message comes from the parser or the version check and
      // isn't pinned down.
      EXPECT_EQ(r.error().message().rfind(c.errorPrefix, 0), 0u) << r.error().message();
      if (c.status == 404) EXPECT_EQ(r.error().message(), "server error: 404");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->available, c.available);
    if (c.infoFilled) {
      // Goes through Json to check the field names of the serialized form as well as the values.
      Json info = r->info;
      EXPECT_EQ(info["url"], "https://example.test/orvane");
      EXPECT_EQ(info["checksum"], "abc123");
      EXPECT_EQ(info["changelog"], "Faster loading.");
      EXPECT_FALSE(r->info.version.empty());
    } else {
      // Compares the whole object: exactly these four keys, present but empty.
      EXPECT_EQ(Json(r->info), Json({{"version", ""}, {"url", ""}, {"changelog", ""}, {"checksum", ""}}));
    }
  }
}

// The connection is refused before any HTTP status exists, so this must read differently from the
// "server error" of a 404. Only the prefix is checked.
TEST(CheckForUpdatesTest, UnreachableManifestIsANetworkError) {
  UpdaterService service;
  service.SetManifestUrl(DeadUrl());
  auto r = service.CheckForUpdates();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("network error: ", 0), 0u) << r.error().message();
}

TEST(CheckForUpdatesTest, WritesTheDiagnosticLines) {
  LoopbackServer srv;
  srv.server.Get("/update.json", [&](const httplib::Request&, httplib::Response& res) {
    // A pre-release of 1.0.4 still ranks above 1.0.3, so IsNewer is true. The version is expected
    // in the output as the manifest spells it, build metadata included.
    Json m = {{"version", "1.0.4-beta.2+exp"}, {"platforms", {{UpdatePlatformKey(), {{"url", "u"}, {"checksum", "c"}}}}}};
    res.set_content(m.dump(), "application/json");
  });
  srv.Start();
  UpdaterService service;
  service.SetManifestUrl(srv.Url("/update.json"));
  ::testing::internal::CaptureStdout();
  auto r = service.CheckForUpdates();
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok());
  const std::string key = UpdatePlatformKey();
  // An exact match of the whole output, so an additional line printed during the check fails this
  // test too.
  EXPECT_EQ(out, "DEBUG: App is searching for platform key: '" + key + "'\n" +
                     "DEBUG: PlatformKey Generated: [" + key + "] | Found in Manifest: true\n" +
                     "DEBUG: Version Check - Current: 1.0.3 | Remote: 1.0.4-beta.2+exp | IsNewer: true\n");
}

// A dummy installed executable in a temp folder, and a "new build" that,
// when started, leaves a marker file so the restart can be seen.
class ProcessUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.path() / "orvane";
    marker = dir.path() / "restarted";
    // Mode 0750, an uncommon one, so that a test can tell whether the replacement kept it or fell
    // back to some default.
    WriteFile(exe, "#!/bin/sh\nexit 0\n", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    newBuild = "#!/bin/sh\necho restarted > '" + marker.string() + "'\n";
    // Pad it so the download spans many reads and percentages.
    for (int i = 0; i < 6000; ++i) newBuild += "# padding line " + std::to_string(i) + " of the new build\n";
    // Points the replacement at the dummy; every install in these tests writes to this path or to
    // one a test sets later.
    service.SetExecutablePath(exe.string());
    service.Startup(&ctx);
    // The manifest offers whatever Offer last set.
    srv.server.Get("/update.json", [this](const httplib::Request&, httplib::Response& res) {
      // The handler runs on a server thread while Offer writes these strings from the test's
      // thread.
      std::lock_guard<std::mutex> lock(offerMu);
      Json m = {{"version", offerVersion},
                {"platforms", {{UpdatePlatformKey(), {{"url", offerUrl}, {"checksum", offerChecksum}}}}}};
      res.set_content(m.dump(), "application/json");
    });
  }

  // Publishes a build in the manifest and lets the service check for it
  // (the server must be started).
  void Offer(const std::string& url, const std::string& checksum, const std::string& version = "1.0.4") {
    {
      // The lock must be released before CheckForUpdates below. That call waits for the manifest,
      // and the handler serving it needs the same mutex, so holding it here would block both
      // threads.
      std::lock_guard<std::mutex> lock(offerMu);
      offerUrl = url;
      offerChecksum = checksum;
      offerVersion = version;
    }
    // Set here and not in SetUp, because the port is only known once the server has started.
    service.SetManifestUrl(srv.Url("/update.json"));
    ::testing::internal::CaptureStdout();
    // The check's debug lines are captured and dropped. Captures can't be nested, so a test that
    // captures stdout itself must start after Offer has returned.
    auto r = service.CheckForUpdates();
    ::testing::internal::GetCapturedStdout();
    // A failed assertion here leaves only Offer; the calling test goes on.
    ASSERT_TRUE(r.ok()) << r.error().message();
  }

  // The percentages in the order they were sent, each taken from the first argument of its event.
  std::vector<int> Progress() {
    std::vector<int> out;
    for (const auto& e : ctx.eventsNamed("update_progress")) out.push_back(e.data.at(0).get<int>());
    return out;
  }

  // Polls for up to 10 seconds (200 times 50 ms) and returns as soon as the file exists. It
  // doesn't tell whether the file's content is complete.
  bool WaitForMarker() {
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(marker);
  }

  // Members are destroyed in reverse order, so the folder, declared first, goes last, after
  // everything that may still use it.
  TempDir dir;
  fs::path exe, marker;
  std::string newBuild;
  std::mutex offerMu;
  std::string offerUrl, offerChecksum, offerVersion;
  testing::FakeContext ctx;
  UpdaterService service;
  // Declared last and so destroyed first: its thread is joined while the mutex and the offer
  // strings used by the manifest handler still exist.
  LoopbackServer srv;
};

TEST_F(ProcessUpdateTest, InstallsVerifiedBuildAndRestarts) {
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(newBuild, "application/octet-stream");
  });
  srv.Start();
  Offer(srv.Url("/build"), Sha256Hex(newBuild));

  Status s = service.ProcessUpdate({"1.0.4", srv.Url("/build"), "notes", Sha256Hex(newBuild)});
  ASSERT_TRUE(s.ok()) << s.error().message();

  EXPECT_EQ(ReadFile(exe), newBuild);
  // The new file must take over the mode of the one it replaces.
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // Neither the temporary file, whose name carries the process id, nor the backup of the old build
  // may stay behind.
  EXPECT_FALSE(fs::exists(dir.path() / (".orvane.new." + std::to_string(::getpid()))));
  EXPECT_FALSE(fs::exists(dir.path() / ".orvane.old"));

  std::vector<int> progress = Progress();
  ASSERT_FALSE(progress.empty());
  // One event per whole percent at most, however many reads the download takes. With the strict
  // rise checked below, no value can come twice.
  EXPECT_LE(progress.size(), 100u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  // The first value is at least 1: a download that has not yet reached one percent sends nothing.
  EXPECT_GE(progress.front(), 1);
  EXPECT_EQ(progress.back(), 100);

  ASSERT_EQ(ctx.messages.size(), 1u);
  EXPECT_EQ(ctx.messages[0].first, "Update Successful");
  EXPECT_EQ(ctx.messages[0].second, "The app has been updated and will now restart.");
  // Exactly one operation, so the old process is asked to quit once and nothing else happens to
  // the window.
  EXPECT_EQ(ctx.windowOps, std::vector<std::string>{"quit"});
  // Besides proving the restart, the wait keeps the folder in place until the new process has
  // created its file in it.
  EXPECT_TRUE(WaitForMarker()) << "the new executable was not started";
}

// The browser shell hands its address to the process that replaces it.
TEST_F(ProcessUpdateTest, TheNewProcessGetsTheShellsRestartEnvironment) {
  ctx.restartEnvironment = {{"ORVANE_WEB_PORT", "41234"}, {"ORVANE_WEB_TOKEN", "handed-token"}};
  ::setenv("ORVANE_WEB_TOKEN", "old-value", 1);  // replaced, not kept
  ::setenv("ORVANE_TEST_KEPT", "kept", 1);
  // Writes to a side file and renames it. WaitForMarker only looks for the name, and the shell
  // creates a redirect's target before echo fills it, so a direct write could be read while still
  // empty.
  newBuild = "#!/bin/sh\necho \"$ORVANE_WEB_PORT $ORVANE_WEB_TOKEN $ORVANE_TEST_KEPT\" > '" + marker.string() + ".tmp'\n" +
             "mv '" + marker.string() + ".tmp' '" + marker.string() + "'\n";
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(newBuild, "application/octet-stream");
  });
  srv.Start();
  Offer(srv.Url("/build"), Sha256Hex(newBuild));
  // Both variables are cleared right after this call and before the assertions, so a failed
  // assertion can't leave them set for later tests.
  Status s = service.ProcessUpdate({"1.0.4", srv.Url("/build"), "", Sha256Hex(newBuild)});
  ::unsetenv("ORVANE_WEB_TOKEN");
  ::unsetenv("ORVANE_TEST_KEPT");
  ASSERT_TRUE(s.ok()) << s.error().message();
  ASSERT_TRUE(WaitForMarker()) << "the new executable was not started";
  // The rest of the environment goes along unchanged.
  EXPECT_EQ(ReadFile(marker), "41234 handed-token kept\n");
}

TEST_F(ProcessUpdateTest, DownloadWithoutLengthSendsNoProgress) {
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    // A chunked reply carries no Content-Length, so there is no total to work out a percentage
    // from.
    res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
      for (size_t at = 0; at < newBuild.size(); at += 4096)
        sink.write(newBuild.data() + at, std::min<size_t>(4096, newBuild.size() - at));
      // Ends the body. Without it the server would call the provider again and send the whole
      // build a second time.
      sink.done();
      return true;
    });
  });
  srv.Start();
  Offer(srv.Url("/build"), Sha256Hex(newBuild));

  Status s = service.ProcessUpdate({"1.0.4", srv.Url("/build"), "", Sha256Hex(newBuild)});
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(ReadFile(exe), newBuild);
  EXPECT_TRUE(Progress().empty());
}

// Checksums are compared as exact text. The same hash in upper case or with a blank after it is
// refused, and the message quotes both sides unchanged.
TEST_F(ProcessUpdateTest, RefusesBadDownloadsAndLeavesTheExecutable) {
  const std::string original = ReadFile(exe);
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(newBuild, "application/octet-stream");
  });
  // Announces more than it sends, then hangs up.
  srv.server.Get("/truncated", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(newBuild.size(), "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first call has offset 0 and sends 1000 bytes. The next comes
                               // with offset 1000, and returning false drops the connection far
                               // short of the announced length of about 220 kB.
                               if (offset > 0) return false;
                               sink.write(newBuild.data(), 1000);
                               return true;
                             });
  });
  srv.Start();
  const std::string good = Sha256Hex(newBuild);

  struct Case {
    const char* name;
    std::string url;
    std::string checksum;
    std::string expected;  // whole message, or a prefix ending in ": "
  };
  // The URLs are built here, so the table has to come after Start.
  const Case cases[] = {
      {"upper-case checksum", srv.Url("/build"), Upper(good),
       "security mismatch! expected " + Upper(good) + ", got " + good},
      {"checksum with trailing blank", srv.Url("/build"), good + " ",
       "security mismatch! expected " + good + " , got " + good},
      {"no server", DeadUrl(), good, "failed to start download: "},
      {"body breaks off", srv.Url("/truncated"), good, "interrupted download: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Offers the same URL and checksum that are then installed. The request so matches the last
    // check and gets as far as the download, which is where these cases must fail.
    Offer(c.url, c.checksum);
    Status s = service.ProcessUpdate({"1.0.4", c.url, "", c.checksum});
    ASSERT_FALSE(s.ok());
    // A trailing blank marks a prefix, used where the rest is the network library's own wording.
    // The mismatch messages end in the hash and are compared whole.
    if (c.expected.back() == ' ')
      EXPECT_EQ(s.error().message().rfind(c.expected, 0), 0u) << s.error().message();
    else
      EXPECT_EQ(s.error().message(), c.expected);
    EXPECT_EQ(ReadFile(exe), original);
  }
  // None of the failures may announce a success or make the app quit.
  EXPECT_TRUE(ctx.messages.empty());
  EXPECT_TRUE(ctx.windowOps.empty());
}

TEST_F(ProcessUpdateTest, ReplacementFailureIsReported) {
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(newBuild, "application/octet-stream");
  });
  srv.Start();
  Offer(srv.Url("/build"), Sha256Hex(newBuild));
  // Changed only after the offer, to a folder that doesn't exist. Download and checksum then
  // succeed, and the error can only come from putting the file in place.
  service.SetExecutablePath((dir.path() / "missing" / "orvane").string());
  Status s = service.ProcessUpdate({"1.0.4", srv.Url("/build"), "", Sha256Hex(newBuild)});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message().rfind("failed to apply update: ", 0), 0u) << s.error().message();
  EXPECT_TRUE(ctx.windowOps.empty());
}

TEST_F(ProcessUpdateTest, ASecondInstallWhileOneRunsIsRefusedAndTheFirstCompletes) {
  // "asked" tells the test that the download request has arrived; "release" lets the handler
  // answer. Between the two, the first install is certain to be still running.
  std::promise<void> asked;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    // A promise can be set only once and a second call throws, so this handler allows for a single
    // download: the refused install must not reach the server.
    asked.set_value();
    released.wait();
    res.set_content(newBuild, "application/octet-stream");
  });
  srv.Start();
  Offer(srv.Url("/build"), Sha256Hex(newBuild));
  Status first;
  // The empty URL and checksum stand for the offered build. The result is written on this thread
  // and read only after the join.
  std::thread tab1([&] { first = service.ProcessUpdate({"1.0.4", "", "", ""}); });
  // Without this wait the second call could get in first and become the one that installs.
  asked.get_future().wait();
  // Another tab asks while the download runs.
  Status second = service.ProcessUpdate({"1.0.4", "", "", ""});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "an update is already being installed");
  // Must come before the join: the first install waits for the handler, and the handler waits for
  // this.
  release.set_value();
  tab1.join();
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(ReadFile(exe), newBuild);
  EXPECT_EQ(ctx.windowOps, std::vector<std::string>{"quit"});
  EXPECT_TRUE(WaitForMarker());
}

TEST_F(ProcessUpdateTest, ARestartThatFailsKeepsThisProcessRunningAndSaysWhy) {
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(newBuild, "application/octet-stream");
  });
  srv.Start();
  Offer(srv.Url("/build"), Sha256Hex(newBuild));
  // The new file takes the old one's mode: without execute permission it cannot start.
  fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);
  ::testing::internal::CaptureStdout();
  // With mode 0600 carried over, the download and the replacement succeed and only the start
  // fails, so the error has to say that the update is already installed.
  Status s = service.ProcessUpdate({"1.0.4", "", "", ""});
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message().rfind("the update is installed, but ORVANE could not restart (", 0), 0u)
      << s.error().message();
  EXPECT_NE(s.error().message().find("Permission denied"), std::string::npos) << s.error().message();
  // The same failure is also printed, as the first thing on stdout.
  EXPECT_EQ(out.rfind("Error restarting: ", 0), 0u) << out;
  EXPECT_TRUE(ctx.windowOps.empty()) << "this process must not quit";
  // It can be tried again.
  fs::permissions(exe, fs::perms::owner_all);
  Offer(srv.Url("/build"), Sha256Hex(newBuild));
  // Success here also shows that the failed attempt no longer counts as a running install;
  // otherwise this call would be refused. The execute bits restored above carry over to the
  // replaced file, so this time it starts.
  ASSERT_TRUE(service.ProcessUpdate({"1.0.4", "", "", ""}).ok());
  EXPECT_EQ(ctx.windowOps, std::vector<std::string>{"quit"});
  // The restarted build writes into the test's folder; it must be done before the folder goes.
  EXPECT_TRUE(WaitForMarker());
}

TEST_F(ProcessUpdateTest, InstallsOnlyTheBuildTheLastCheckFound) {
  const std::string original = ReadFile(exe);
  // Comes with a correct checksum of its own, so comparing hashes alone would let it through. Only
  // the match with the last check can refuse it.
  const std::string payload = "#!/bin/sh\necho pwned > '" + marker.string() + "'\n";
  // Counts requests for the payload, to tell a refusal before the download from one after it.
  int payloadRequests = 0;
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(newBuild, "application/octet-stream");
  });
  srv.server.Get("/payload", [&](const httplib::Request&, httplib::Response& res) {
    ++payloadRequests;
    res.set_content(payload, "application/octet-stream");
  });
  srv.Start();
  const std::string good = Sha256Hex(newBuild);
  const std::string evil = Sha256Hex(payload);

  // No check has run yet, so there is no offer to install, whatever the caller passes.
  Status unchecked = service.ProcessUpdate({"1.0.4", srv.Url("/payload"), "", evil});
  ASSERT_FALSE(unchecked.ok());
  EXPECT_EQ(unchecked.error().message(), "no update to install: check for updates first");

  Offer(srv.Url("/build"), good);
  struct Case {
    const char* name;
    std::string url, checksum, expected;
  };
  const Case cases[] = {
      {"another URL and its checksum", srv.Url("/payload"), evil,
       "update refused: " + srv.Url("/payload") + " is not the build the last check found"},
      {"another URL with the right checksum", srv.Url("/payload"), good,
       "update refused: " + srv.Url("/payload") + " is not the build the last check found"},
      {"the right URL with another checksum", srv.Url("/build"), evil,
       "update refused: checksum " + evil + " is not the one the last check found"},
  };
  // The URL is compared before the checksum: the first case has both wrong and is refused for its
  // URL. Only the third, with the right URL, gets the checksum message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = service.ProcessUpdate({"1.0.4", c.url, "", c.checksum});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.expected);
    EXPECT_EQ(ReadFile(exe), original);
  }
  EXPECT_EQ(payloadRequests, 0);

  // A later check that finds nothing newer withdraws the offer.
  Offer(srv.Url("/build"), good, "1.0.3");
  // The same URL and checksum that were on offer before. Version 1.0.3 equals the running one, so
  // the last check left nothing to install.
  Status withdrawn = service.ProcessUpdate({"1.0.4", srv.Url("/build"), "", good});
  ASSERT_FALSE(withdrawn.ok());
  EXPECT_EQ(withdrawn.error().message(), "no update to install: check for updates first");
  EXPECT_EQ(ReadFile(exe), original);
  EXPECT_TRUE(ctx.windowOps.empty());

  // Without URL and checksum of its own, the caller gets the offered build.
  Offer(srv.Url("/build"), good);
  Status s = service.ProcessUpdate({"", "", "", ""});
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(ReadFile(exe), newBuild);
}

TEST_F(ProcessUpdateTest, DownloadsLargerThanTheLimitAreRefused) {
  const std::string original = ReadFile(exe);
  srv.server.Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(newBuild, "application/octet-stream");
  });
  srv.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    // Sends one piece of up to 4096 bytes per call and finds its place from offset, the number of
    // bytes sent so far. The body ends when offset reaches the size.
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= newBuild.size()) {
        sink.done();
        return true;
      }
      sink.write(newBuild.data() + offset, std::min<size_t>(4096, newBuild.size() - offset));
      return true;
    });
  });
  srv.Start();
  // Far below the build's size of about 220 kB, so both routes exceed it.
  service.SetDownloadLimit(10000);
  // The first route announces its length, the second doesn't. The limit must therefore also hold
  // for bytes counted as they arrive, with the same message both times.
  for (const char* route : {"/build", "/chunked"}) {
    SCOPED_TRACE(route);
    Offer(srv.Url(route), Sha256Hex(newBuild));
    Status s = service.ProcessUpdate({"1.0.4", srv.Url(route), "", Sha256Hex(newBuild)});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "update download refused: larger than the limit of 10000 bytes");
    EXPECT_EQ(ReadFile(exe), original);
  }
  EXPECT_TRUE(ctx.windowOps.empty());
}

TEST(ReplaceExecutableTest, RestoresTheOldFileWhenTheFinalMoveFails) {
  TempDir dir;
  fs::path exe = dir.path() / "orvane";
  WriteFile(exe, "old build", fs::perms::owner_all);
  // Must equal the temporary name ReplaceExecutable uses, next to the target and with the process
  // id. With another name the mover below would refuse nothing and the replacement would succeed.
  const std::string newPath = (dir.path() / (".orvane.new." + std::to_string(::getpid()))).string();

  FileMover failFinalMove = [&](const std::string& from, const std::string& to) -> Status {
    // Refuses only the move of the new file onto the target. Setting the old file aside and moving
    // it back start from or lead to other names, so they really happen and the rollback can be
    // seen on disk.
    if (from == newPath && to == exe.string()) return Error("rename refused");
    return RenameFile(from, to);
  };
  Status s = ReplaceExecutable(exe.string(), "new build", failFinalMove);
  ASSERT_FALSE(s.ok());
  // The mover's error comes back unchanged, without the "failed to apply update" prefix that
  // ProcessUpdate gives.
  EXPECT_EQ(s.error().message(), "rename refused");
  // Content and mode are both those of the old build, and neither the temporary file nor the
  // backup is left.
  EXPECT_EQ(ReadFile(exe), "old build");
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(newPath));
  EXPECT_FALSE(fs::exists(dir.path() / ".orvane.old"));
}

TEST(ReplaceExecutableTest, FailsWithoutTouchingAMissingTarget) {
  TempDir dir;
  Status s = ReplaceExecutable((dir.path() / "absent").string(), "new build");
  ASSERT_FALSE(s.ok());
  // The folder stays empty: no new executable is created under the missing name, and no temporary
  // file is left in it.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace orvane
