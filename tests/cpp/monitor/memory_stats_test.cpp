/*
 * Checks memory figures against real processes and real allocations instead of canned data. The
 * fixture starts renamed copies of sleep, the test then takes a snapshot and compares the worker
 * count and the sums; each child must have reached its final name before the snapshot. The other
 * tests hold a large block to see the figures rise, and call the method through the bridge to pin
 * down its JSON form.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "monitor/run_analyze.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Real child processes: copies of sleep under chosen names, so that the
// kernel reports each copy's file name as its process name.
class Children : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into its argument, so this must be a writable array.
    char tmpl[] = "/tmp/orvane-monitor-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    tmp_ = tmpl;
  }
  void TearDown() override {
    // Killed children are also waited for, or they would remain as zombies and count as children
    // in later tests of this process. Grandchildren can only be killed, because waitpid works on
    // direct children.
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (pid_t pid : grandchildren_) ::kill(pid, SIGKILL);
    fs::remove_all(tmp_);
  }

  // A copy of sleep named name (in a folder of its own, so names may repeat).
  std::string SleeperNamed(const std::string& name) {
    fs::path dir = tmp_ / std::to_string(copies_++);
    fs::create_directories(dir);
    fs::path exe = dir / name;
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
    return exe.string();
  }

  // args holds pointers into the strings of argv, which is taken by value and lives until the call
  // is over; the list must end in null.
  pid_t Spawn(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns once the child has run exec, so its name is final.
    EXPECT_EQ(::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
    pids_.push_back(pid);
    return pid;
  }

  static std::string ProcessName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
  }

  fs::path tmp_;
  int copies_ = 0;
  std::vector<pid_t> pids_;
  std::vector<pid_t> grandchildren_;
  RunAnalyze analyze_;
};

TEST_F(Children, CountsOnlyDirectChildrenNamedExactlyDotnet) {
  MemoryStats before = analyze_.GetMemoryStats();
  EXPECT_EQ(before.workerCount, 0);
  EXPECT_EQ(before.childrenRss, 0u);
  EXPECT_EQ(before.total, before.mainRss);
  EXPECT_GT(before.mainRss, 0u);

  Spawn({SleeperNamed("dotnet"), "1000"});
  Spawn({SleeperNamed("dotnet"), "1000"});
  Spawn({SleeperNamed("Dotnet"), "1000"});
  Spawn({SleeperNamed("dotnet.exe"), "1000"});
  Spawn({"/bin/sleep", "1000"});

  // A launcher whose own child is a dotnet: a grandchild of ours.
  std::string grandchild = SleeperNamed("dotnet");
  fs::path pidFile = tmp_ / "grandchild.pid";
  // The shell gets the program as $0 and the pid file as $1. Its final "wait" keeps it alive; if
  // it exited, the sleeper would be handed to another parent.
  Spawn({"/bin/sh", "-c", "\"$0\" 1000 & echo $! > \"$1\"; wait", grandchild, pidFile.string()});
  pid_t gpid = 0;
  // Between fork and exec the new process still carries the shell's name, so a pid alone is not
  // enough. The loop gives up after 1000 rounds of 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && (gpid == 0 || ProcessName(gpid) != "dotnet"); ++i) {
    std::ifstream in(pidFile);
    if (!(in >> gpid)) gpid = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(gpid, 0);
  grandchildren_.push_back(gpid);
  ASSERT_EQ(ProcessName(gpid), "dotnet");

  MemoryStats with = analyze_.GetMemoryStats();
  EXPECT_EQ(with.workerCount, 2);
  EXPECT_GE(with.total, with.mainRss + with.childrenRss);
  // Parts and total may be rounded separately: 10.6 and 5.6 cut to 10 + 5 = 15, while their sum
  // 16.2 cuts to 16.
  EXPECT_LE(with.total, with.mainRss + with.childrenRss + 1);
}

TEST(MemoryStats, FollowsLiveHeapAndResidentMemory) {
  RunAnalyze analyze;
  MemoryStats before = analyze.GetMemoryStats();
  // 96 MiB against an expected rise of 90 leaves room for other memory being released meanwhile.
  constexpr size_t kBytes = 96u << 20;
  std::vector<char> block(kBytes);
  // Writing to the whole block makes its pages resident; the read at the end keeps the block in
  // use past the second snapshot.
  std::memset(block.data(), 1, block.size());
  MemoryStats during = analyze.GetMemoryStats();
  EXPECT_GE(during.alloc, before.alloc + 90);
  EXPECT_GE(during.mainRss, before.mainRss + 90);
  EXPECT_EQ(block[kBytes / 2], 1);
}

TEST(MemoryStats, BoundWithItsJsonMembers) {
  RunAnalyze analyze;
  Bridge bridge;
  analyze.Bind(bridge);
  CallOutcome out = bridge.Invoke("monitors.RunAnalyze.GetMemoryStats", Json::array());
  ASSERT_TRUE(out.ok) << out.error;
  std::vector<std::string> keys;
  for (auto it = out.result.begin(); it != out.result.end(); ++it) {
    keys.push_back(it.key());
    EXPECT_TRUE(it.value().is_number_integer()) << it.key();
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"alloc", "mainRss", "childrenRss", "total", "workerCount"}));
  EXPECT_GT(out.result["mainRss"].get<uint64_t>(), 0u);
}

}  // namespace
}  // namespace orvane
