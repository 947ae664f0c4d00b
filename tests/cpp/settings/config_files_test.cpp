// remotes.json and settings.json under hostile conditions: a disk that fills
// up mid-save, and two processes saving into one configuration folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "common/fake_context.h"
#include "extraction/cli_service.h"
#include "remote/config_manager.h"
#include "support/files.h"
#include "support/fixed_json.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/orvane-config-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

RemoteSource Source(const std::string& id) {
  RemoteSource s;
  s.id = id;
  s.name = "Source " + id;
  s.active = true;
  s.baseUrl = "https://api.github.com/repos/o/" + id + "/git/trees/main?recursive=1";
  s.mode = "manual";
  return s;
}

std::string Read(const std::string& path) {
  auto r = ReadWholeFile(path);
  return r.ok() ? *r : "<" + r.error().message() + ">";
}

// Files in the folder other than the two configuration files, their lock
// files and the cache folder: leftovers of a failed write.
std::set<std::string> Leftovers(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
    if (name != "remotes.json" && name != "settings.json" && name != "cache" && !lock) out.insert(name);
  }
  return out;
}

// A way to make every further write fail; nullopt when this machine cannot.
struct FullDisk {
  const char* name;
  // Prepares configRoot (before anything is written there); false to skip.
  std::function<bool(const std::string& configRoot)> prepare;
  // Makes writes fail from now on.
  std::function<void(const std::string& configRoot)> fill;
  // Lets writes succeed again.
  std::function<void(const std::string& configRoot)> restore;
  // Undoes prepare.
  std::function<void(const std::string& configRoot)> cleanup;
};

TEST(ConfigFiles, AFailedSaveLeavesBothFilesWhole) {
  static rlimit oldLimit{};
  const FullDisk cases[] = {
      {"a full tmpfs",
       [](const std::string& root) {
         fs::create_directories(root);
         return ::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=256k") == 0;
       },
       [](const std::string& root) {
         // Take what is left, to the last byte.
         int fd = ::open((root + "/ballast").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         std::string block(4096, 'b');
         while (::write(fd, block.data(), block.size()) > 0) {
         }
         while (::write(fd, "b", 1) > 0) {
         }
         ::close(fd);
       },
       [](const std::string& root) { fs::remove(root + "/ballast"); },
       [](const std::string& root) { ::umount2(root.c_str(), MNT_DETACH); }},
      {"a file size limit",
       [](const std::string& root) {
         fs::create_directories(root);
         return true;
       },
       [](const std::string&) {
         ::signal(SIGXFSZ, SIG_IGN);
         ::getrlimit(RLIMIT_FSIZE, &oldLimit);
         rlimit small = oldLimit;
         small.rlim_cur = 64;
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [](const std::string&) {
         ::setrlimit(RLIMIT_FSIZE, &oldLimit);
         ::signal(SIGXFSZ, SIG_DFL);
       },
       [](const std::string&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    const std::string root = tmp.path() + "/config";
    if (!c.prepare(root)) {
      std::cout << "skipped (" << c.name << "): " << std::strerror(errno) << "\n";
      continue;
    }
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    auto [manager, st] = ConfigManager::Create();
    ASSERT_TRUE(st.ok()) << st.error().message();
    for (auto id : {"a", "b", "c"}) ASSERT_TRUE(manager->SaveRemote(Source(id)).ok());
    CLIService cli;
    ASSERT_TRUE(cli.SaveConfig(DefaultConfig()).ok());
    const std::string settingsPath = *cli.GetConfigPath();
    const std::string remotesBefore = Read(manager->settingsPath());
    const std::string settingsBefore = Read(settingsPath);

    c.fill(root);
    Status remote = manager->SaveRemote(Source(std::string(2000, 'x')));
    Config changed = DefaultConfig();
    changed.dllPath = std::string(5000, 'p');
    Status settings = cli.SaveConfig(changed);
    Result<Config> reset = cli.ResetShortcuts();
    c.restore(root);

    EXPECT_FALSE(remote.ok());
    EXPECT_FALSE(settings.ok());
    EXPECT_EQ(Read(manager->settingsPath()), remotesBefore);
    EXPECT_EQ(Read(settingsPath), settingsBefore);
    auto reloaded = manager->LoadRemotes();
    ASSERT_TRUE(reloaded.ok()) << reloaded.error().message();
    EXPECT_EQ(reloaded->size(), 3u);
    EXPECT_TRUE(cli.LoadConfig().ok());
    EXPECT_EQ(Leftovers(root + "/Orvane"), std::set<std::string>{});
    // With room again, the same save goes through.
    EXPECT_TRUE(manager->SaveRemote(Source("d")).ok());
    EXPECT_EQ(manager->LoadRemotes()->size(), 4u);
    c.cleanup(root);
  }
}

// Each child process saves its own sources one at a time and exits with the
// number of saves that failed.
int SaveManyInChild(const std::string& prefix, int count) {
  auto [manager, st] = ConfigManager::Create();
  if (!st.ok()) return 100;
  CLIService cli;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    if (!manager->SaveRemote(Source(prefix + std::to_string(i))).ok()) ++failed;
    if (!manager->LoadRemotes().ok()) ++failed;
    Config config = DefaultConfig();
    config.dllPath = prefix + std::to_string(i);
    if (!cli.SaveConfig(config).ok()) ++failed;
    if (!cli.LoadConfig().ok()) ++failed;
  }
  return failed > 99 ? 99 : failed;
}

TEST(ConfigFiles, TwoProcessesSavingAtOnceLoseNothing) {
  TempFolder tmp;
  ::setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
  ASSERT_TRUE(ConfigManager::Create().second.ok());
  constexpr int kSaves = 50;
  std::vector<pid_t> children;
  for (const char* prefix : {"p", "q"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(SaveManyInChild(prefix, kSaves));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed saves or reads in one process";
  }
  auto [manager, st] = ConfigManager::Create();
  auto list = manager->LoadRemotes();
  ASSERT_TRUE(list.ok()) << list.error().message();
  std::set<std::string> ids;
  for (const auto& s : *list) ids.insert(s.id);
  EXPECT_EQ(ids.size(), 2u * kSaves);
  for (int i = 0; i < kSaves; ++i) {
    EXPECT_TRUE(ids.count("p" + std::to_string(i))) << "p" << i;
    EXPECT_TRUE(ids.count("q" + std::to_string(i))) << "q" << i;
  }
  CLIService cli;
  auto config = cli.LoadConfig();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_TRUE(config->dllPath == "p49" || config->dllPath == "q49") << config->dllPath;
  EXPECT_EQ(Leftovers(tmp.path() + "/Orvane"), std::set<std::string>{});
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A configuration file that is a FIFO, a device or endless: reported at once,
// and never replaced by defaults or a save.
TEST(ConfigFiles, SpecialOrHugeFilesAreReportedAtOnceAndNeverOverwritten) {
  struct Kind {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* why;
  } kinds[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, "not a regular file"},
      {"a file past the limit",
       [](const std::string& p) {
         ASSERT_TRUE(WriteWholeFile(p, "[").ok());
         fs::resize_file(p, kMaxConfigFileBytes + 1);
       },
       "file too large (limit 16 MiB)"},
  };
  auto describe = [](const std::string& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::string("missing");
    return std::to_string(st.st_mode) + "/" + std::to_string(st.st_size);
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    TempFolder tmp;
    ::setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
    const std::string folder = tmp.path() + "/Orvane";
    fs::create_directories(folder);
    const std::string settings = folder + "/settings.json", remotes = folder + "/remotes.json";
    k.make(settings);
    k.make(remotes);
    const std::string settingsWas = describe(settings), remotesWas = describe(remotes);

    CLIService cli;
    orvane::testing::FakeContext ctx;
    ::testing::internal::CaptureStdout();
    cli.Startup(&ctx);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error loading config: read " + settings + ": " + k.why + "\n");
    EXPECT_FALSE(cli.config().has_value());
    EXPECT_FALSE(cli.ResetShortcuts().ok());

    auto [manager, st] = ConfigManager::Create();
    ASSERT_TRUE(st.ok()) << st.error().message();
    auto loaded = manager->LoadRemotes();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().message(), "read " + remotes + ": " + k.why);
    EXPECT_FALSE(manager->SaveRemote(Source("a")).ok());

    EXPECT_EQ(describe(settings), settingsWas);
    EXPECT_EQ(describe(remotes), remotesWas);
  }
}

}  // namespace
}  // namespace orvane
