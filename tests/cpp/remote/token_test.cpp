// The GitHub token against a real Secret Service: a private session bus and
// an unlocked gnome-keyring started by the test, so it runs with no desktop.
// The token must reach the API stand-in and nothing else: not the CDN or raw
// stand-ins, not a redirect target, not the events, not any file of the
// configuration folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "common/fake_context.h"
#include "remote/fake_remote.h"
#include "remote/remote_handler.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeRemote;
using testing::TempConfig;

const char* const kToken = "ghp_T0kenThatMustStayInTheKeyring42";

// Starts a program with extra environment; stdin from the given text when set.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string* input) {
  int in[2] = {-1, -1};
  if (input && ::pipe(in) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (input) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
    }
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (input) {
    ::close(in[0]);
    (void)!::write(in[1], input->data(), input->size());
    ::close(in[1]);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Runs fn in a child process (its own GLib session-bus connection) and
// answers what it printed when it failed, or "" when it passed.
std::string InChild(const std::function<std::string()>& fn) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::alarm(60);  // a secret store that waits for a prompt fails the test, not the run
    std::string failure = fn();
    (void)!::write(out[1], failure.data(), failure.size());
    ::_exit(failure.empty() ? 0 : 1);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child ended by a signal: " + text;
  if (WEXITSTATUS(status) != 0 && text.empty()) return "child failed";
  return text;
}

// Every file below root whose bytes hold needle.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& needle) {
  std::vector<std::string> hits;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str().find(needle) != std::string::npos) hits.push_back(e.path().string());
  }
  return hits;
}

std::string Check(bool ok, const std::string& what) { return ok ? "" : what + "\n"; }

// The scenario with a reachable store, run in the child.
std::string TokenGoesOnlyToTheApi() {
  TempConfig cfg;
  FakeRemote server;
  testing::FakeContext ctx;
  auto [storage, st] = ConfigManager::Create();
  if (!st.ok()) return "no storage";
  RemoteHandler handler(storage.get(), std::make_shared<HttpClient>(std::chrono::seconds(5)), server.hosts());
  handler.Startup(&ctx);
  std::string failures;

  // The keyring registers on the bus a moment after it starts.
  Json status;
  for (int i = 0; i < 100; ++i) {
    status = handler.GetGitHubStatus("");
    if (status["secretStore"] == true) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  failures += Check(status["secretStore"] == true, "secret store unreachable: " + status.dump());
  failures += Check(status["globalToken"] == false, "a token before any was set");

  Status set = handler.SetGitHubToken("global", std::string("  ") + kToken + "\n");
  failures += Check(set.ok(), "set: " + (set.ok() ? std::string() : set.error().message()));
  status = handler.GetGitHubStatus("src-1");
  failures += Check(status["globalToken"] == true && status["sourceToken"] == false, "status: " + status.dump());

  // Discovery: the tree on the API (with the token), metadata elsewhere (without).
  server.Set("/api/repos/o/r/git/trees/main", 200,
             Json({{"tree", {{{"path", "c/a/a.json"}, {"type", "blob"}}, {{"path", "c/a/a.atlas"}, {"type", "blob"}}}}})
                 .dump());
  server.Set("/meta.json", 200, "[]");
  std::ostringstream silenced;
  auto* old = std::cout.rdbuf(silenced.rdbuf());
  auto assets = handler.FetchRemoteAssets("src-1", "Src", server.hosts().githubApi + "/repos/o/r/git/trees/main",
                                          server.origin() + "/meta.json", server.hosts().githubRaw + "/o/r/main",
                                          "auto", {}, {});
  handler.WaitForBackgroundWrites();
  // A redirect from the API is not followed with the token.
  Answer moved{302, ""};
  moved.headers = {{"Location", server.origin() + "/cdn/elsewhere"}};
  server.Set("/api/repos/o/moved/git/trees/main", moved);
  auto redirected = handler.FetchRemoteAssets("src-1", "Src", server.hosts().githubApi + "/repos/o/moved/git/trees/main",
                                              "", "", "auto", {}, {});
  // Downloads go to the CDN, never with the token.
  server.Set("/cdn/gh/o/r@main/c/a/a.json", 200, R"({"skeleton":{"spine":"4.1.23"},"bones":[]})");
  server.Set("/cdn/gh/o/r@main/c/a/a.atlas", 200, "a.png\nsize: 1,1\n");
  server.Set("/cdn/gh/o/r@main/c/a/a.png", 200, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\0'));
  Status downloaded = assets.ok() && !assets->empty() ? handler.DownloadRemoteAsset((*assets)[0]) : Status(Error("no asset"));
  std::cout.rdbuf(old);

  failures += Check(assets.ok() && assets->size() == 1, "discovery failed");
  failures += Check(!redirected.ok() && redirected.error().message().rfind("GitHub API Error: 302", 0) == 0,
                    "redirect: " + (redirected.ok() ? std::string("followed") : redirected.error().message()));
  failures += Check(downloaded.ok(), "download: " + (downloaded.ok() ? std::string() : downloaded.error().message()));
  for (auto& r : server.requests()) {
    const bool api = r.path.rfind("/api/", 0) == 0;
    failures += Check(api ? r.authorization == std::string("Bearer ") + kToken : r.authorization.empty(),
                      r.path + " got Authorization \"" + r.authorization + "\"");
  }
  failures += Check(server.paths().size() == 6, "requests: " + std::to_string(server.paths().size()));

  // Nothing the page or the log hears, and no file of the folder, holds it.
  for (auto& e : ctx.events()) failures += Check(e.data.dump().find(kToken) == std::string::npos, "event " + e.name);
  failures += Check(handler.GetGitHubStatus("src-1").dump().find(kToken) == std::string::npos, "status holds it");
  failures += Check(silenced.str().find(kToken) == std::string::npos, "console holds it");
  for (auto& f : FilesHolding(cfg.dir(), kToken)) failures += "file holds it: " + f + "\n";

  // Removing it: requests go without it again.
  Status cleared = handler.ClearGitHubToken("global");
  failures += Check(cleared.ok() && handler.GetGitHubStatus("").value("globalToken", true) == false, "clear");
  return failures;
}

TEST(GitHubToken, ReachesOnlyTheApiStandIn) {
  char tmpl[] = "/tmp/orvane-secrets-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string address = "unix:path=" + dir + "/bus";
  const std::vector<std::string> env = {"HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data",
                                        "XDG_RUNTIME_DIR=" + dir, "DBUS_SESSION_BUS_ADDRESS=" + address};
  pid_t bus = Start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address}, env, nullptr);
  for (int i = 0; i < 100 && !fs::exists(dir + "/bus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string password = "pw";
  pid_t keyring = Start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env, &password);
  // Its control socket comes with its unlocked keyring; asking before could
  // start another keyring through the bus, one that can only prompt.
  for (int i = 0; i < 100 && !fs::exists(dir + "/keyring/control"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  std::string failures = InChild([&] {
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    return TokenGoesOnlyToTheApi();
  });
  Stop(keyring);
  Stop(bus);
  // The keyring's own files hold the token (encrypted); they are the store.
  std::error_code ec;
  fs::remove_all(dir, ec);
  EXPECT_EQ(failures, "");
}

TEST(GitHubToken, WithoutASecretStoreItIsRefusedAndNotKept) {
  std::string failures = InChild([] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-no-bus", 1);
    TempConfig cfg;
    auto [storage, st] = ConfigManager::Create();
    RemoteHandler handler(storage.get(), nullptr, ServiceHosts());
    std::string failures;
    Status set = handler.SetGitHubToken("global", kToken);
    failures += Check(!set.ok(), "stored without a store");
    if (!set.ok())
      failures += Check(set.error().message().rfind("the token was not stored: no secret store", 0) == 0 &&
                            set.error().message().find(kToken) == std::string::npos,
                        "words: " + set.error().message());
    Json status = handler.GetGitHubStatus("");
    failures += Check(status["secretStore"] == false && status["globalToken"] == false, "status: " + status.dump());
    for (auto& f : FilesHolding(cfg.dir(), kToken)) failures += "file holds it: " + f + "\n";
    return failures;
  });
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace orvane
