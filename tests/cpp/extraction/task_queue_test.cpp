// The queue and worker against a fake dotnet (tests/fake_tools/dotnet), a
// real child process that writes files into its output folder and talks on
// both streams.
#include "extraction/task_queue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/fake_context.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeContext;

// Gives each test a scratch folder of its own and a PATH on which "dotnet" means the fake tool.
// The environment belongs to the whole process and is inherited by child processes, so whatever a
// test sets there must be undone in TearDown or it leaks into the next test.
class TaskQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes that run at the same time apart; the removal
    // below clears what an earlier run with a reused id may have left.
    root_ = fs::temp_directory_path() / ("orvane-queue-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    // The fake tools come first so that their dotnet wins the lookup, while programs on the old
    // path can still be found.
    UsePath(std::string(ORVANE_SOURCE_DIR) + "/tests/fake_tools:" + oldPath_);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    for (const char* v : {"FAKE_DOTNET_STEM", "FAKE_DOTNET_EXIT", "FAKE_DOTNET_QUIET"}) ::unsetenv(v);
    fs::remove_all(root_);
  }
  static void UsePath(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

  // An ofstream does not create missing folders, hence the first line. The stream is a temporary,
  // so it is flushed and closed by the time the method returns and the walk sees a finished file.
  void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "unity";
  }

  // A request with fixed tool settings, where only the paths vary. MaxTasks is 1 because several
  // tests compare the order in which tasks end.
  ExtractionOptions Request(const fs::path& in, const fs::path& out) {
    ExtractionOptions o;
    o.InputPath = in.string();
    o.OutputPath = out.string();
    o.ActivePreset = "spine";
    o.Types = {"Texture2D", "TextAsset"};
    o.Decompress = true;
    o.MaxTasks = 1;
    return o;
  }

  // The tasks' final states, in the order they arrived.
  static std::vector<Json> Finished(const FakeContext& ctx) {
    std::vector<Json> out;
    // Any state but running counts as an end, so a failed task also ends the wait in WaitFinished.
    for (const auto& e : ctx.eventsNamed("task_update"))
      if (e.data[0]["Status"] != StatusRunning) out.push_back(e.data[0]);
    return out;
  }
  // Waits (bounded, as a guard against a hang) until n tasks have ended.
  static std::vector<Json> WaitFinished(const FakeContext& ctx, std::size_t n) {
    // The steady clock does not jump when the system time is changed, so the limit stays two
    // minutes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The worker reports only through events, so they are polled every 10 ms. When time runs out
    // the shorter list is returned without an error; it is up to the test to check the size or the
    // contents.
    while (Finished(ctx).size() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Finished(ctx);
  }

  fs::path root_;
  std::string oldPath_;
};

TEST_F(TaskQueueTest, OneTaskPerFolderThatHoldsFilesInWalkOrder) {
  Touch(root_ / "game" / "level0");
  Touch(root_ / "game" / "b_chars" / "hero.assets");
  Touch(root_ / "game" / "a_ui" / "menu.assets");
  // "only_folders" holds a folder but no file of its own, so it must not give a task. Four folders
  // hold files directly, which is the 4 waited for below.
  fs::create_directories(root_ / "game" / "only_folders" / "deeper");
  Touch(root_ / "game" / "only_folders" / "deeper" / "x.bundle");
  FakeContext ctx;
  ExtractionQueue queue;
  queue.StartWorker(&ctx, "AssetStudio.dll");

  fs::path out = root_ / "dest" / "out";
  ASSERT_TRUE(queue.QueueTasks(Request(root_ / "game", out)).ok());
  auto done = WaitFinished(ctx, 4);

  std::vector<std::string> names;
  for (const auto& t : done) {
    names.push_back(t["Name"]);
    EXPECT_EQ(t["Status"], StatusDone);
    EXPECT_EQ(t["OutputPath"], out.string());
    // A task that succeeds on its first run ends with its attempt count still at 0.
    EXPECT_EQ(t["Attempts"], 0);
  }
  // A folder's task is queued where the walk meets its first file: "game"
  // after its subfolders a_ui and b_chars, since "level0" sorts after them.
  EXPECT_EQ(names, (std::vector<std::string>{"a_ui", "b_chars", "game", "deeper"}));
  EXPECT_EQ(done[0]["SourcePath"], (root_ / "game" / "a_ui").string());
}

TEST_F(TaskQueueTest, FileAsInputGivesItsFolder) {
  Touch(root_ / "data" / "resources.assets");
  FakeContext ctx;
  ExtractionQueue queue;
  queue.StartWorker(&ctx, "AssetStudio.dll");
  // The input is a file, yet the task must cover the folder around it: both the source path and
  // the name below come from "data", not from "resources.assets".
  ASSERT_TRUE(queue.QueueTasks(Request(root_ / "data" / "resources.assets", root_ / "out")).ok());
  auto done = WaitFinished(ctx, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["SourcePath"], (root_ / "data").string());
  EXPECT_EQ(done[0]["Name"], "data");
}

TEST_F(TaskQueueTest, MissingInputFails) {
  // No worker is started, so the error has to come from the queueing call itself.
  ExtractionQueue queue;
  EXPECT_FALSE(queue.QueueTasks(Request(root_ / "nope", root_ / "out")).ok());
  EXPECT_FALSE(queue.OldQueueTasks(Request(root_ / "nope", root_ / "out")).ok());
}

TEST_F(TaskQueueTest, ToolOutputReachesPageAndConsole) {
  Touch(root_ / "in" / "a.assets");
  FakeContext ctx;
  ExtractionOptions options = Request(root_ / "in", root_ / "out");
  // The blank in the pattern is the point: a command line that was joined and split again would
  // deliver it as two arguments.
  options.Regex = ".*hero [0-9]+.*";
  ExtractionTask task{(root_ / "in").string(), (root_ / "out").string(), StatusPending, 0, "in"};

  ::testing::internal::CaptureStdout();
  // runTask is called directly, without queue or worker thread, so it has finished when it returns
  // and its console output lies wholly between the two capture calls.
  ExtractionTask finished = runTask(&ctx, "AssetStudio.dll", task, options);
  std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(finished.Status, StatusDone);
  // The output's main stem is the task's own name: the folder stays.
  EXPECT_TRUE(fs::exists(root_ / "out" / "in.skel"));

  std::vector<std::string> lines;
  for (const auto& e : ctx.eventsNamed("cli_log")) {
    EXPECT_EQ(e.data[0]["name"], "in");
    lines.push_back(e.data[0]["message"]);
  }
  // Arguments arrive one by one: the pattern with its blank stays whole.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ARG: .*hero [0-9]+.*"), lines.end());
  EXPECT_EQ(lines[0], "ARG: AssetStudio.dll");
  ASSERT_GE(lines.size(), 4u);
  // The fake tool first echoes its arguments and then prints its own output, so only the last four
  // messages are compared here.
  auto tail = std::vector<std::string>(lines.end() - 4, lines.end());
  EXPECT_EQ(tail[0], "Loading " + (root_ / "in").string());  // CR of the CRLF dropped
  EXPECT_EQ(tail[1], std::string(65536, 'x'));               // the 70000-byte line in pieces
  // 70000 - 65536 = 4464 characters remain for the second piece, so a line that is too long is
  // split and nothing of it is lost.
  EXPECT_EQ(tail[2], std::string(70000 - 65536, 'x'));
  EXPECT_EQ(tail[3], "Exported");  // last line without a line feed

  EXPECT_NE(console.find("CLI STDERR: warning: nothing to see\n"), std::string::npos);
  EXPECT_NE(console.find("CLI STDOUT: Exported\n"), std::string::npos);
  EXPECT_NE(console.find("Full Command: dotnet AssetStudio.dll "), std::string::npos);

  // Running first, done last: after every output line.
  auto events = ctx.events();
  ASSERT_EQ(events.front().name, "task_update");
  EXPECT_EQ(events.front().data[0]["Status"], StatusRunning);
  ASSERT_EQ(events.back().name, "task_update");
  EXPECT_EQ(events.back().data[0]["Status"], StatusDone);
}

TEST_F(TaskQueueTest, FullQueueHoldsTheCallerUntilTheWorkerMakesRoom) {
  ::setenv("FAKE_DOTNET_QUIET", "1", 1);
  // Counting from 1000 gives each name four digits, f1000 to f1149, so that text order and number
  // order agree.
  for (int i = 0; i < 150; ++i) Touch(root_ / "in" / ("f" + std::to_string(1000 + i)) / "a.assets");
  FakeContext ctx;
  ExtractionQueue queue;
  queue.StartWorker(&ctx, "AssetStudio.dll");

  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(queue.QueueTasks(Request(root_ / "in", root_ / "out")).ok());
  // The call returns only after all 150 tasks were accepted. With at least 50 taken by the worker,
  // no more than 150 - 50 = 100 can have been waiting at that moment.
  EXPECT_GE(queue.taken(), 50);
  auto done = WaitFinished(ctx, 150);
  ::testing::internal::GetCapturedStdout();

  ASSERT_EQ(done.size(), 150u);
  // A set drops duplicates, so 150 results with 150 different names means that each folder ended
  // exactly once.
  std::set<std::string> names;
  for (const auto& t : done) {
    EXPECT_EQ(t["Status"], StatusDone);
    names.insert(t["Name"]);
  }
  EXPECT_EQ(names.size(), 150u);
}

TEST_F(TaskQueueTest, SameStemTwiceGivesHeroAndHero1) {
  ::setenv("FAKE_DOTNET_STEM", "hero", 1);
  Touch(root_ / "in" / "a" / "x.assets");
  Touch(root_ / "in" / "b" / "y.assets");
  FakeContext ctx;
  ExtractionQueue queue;
  queue.StartWorker(&ctx, "AssetStudio.dll");
  // Both tasks share the output folder dest/out, and the variable above makes the fake tool use
  // the stem "hero" for both.
  ASSERT_TRUE(queue.QueueTasks(Request(root_ / "in", root_ / "dest" / "out")).ok());
  ASSERT_EQ(WaitFinished(ctx, 2).size(), 2u);

  std::set<std::string> entries;
  for (const auto& e : fs::directory_iterator(root_ / "dest")) entries.insert(e.path().filename().string());
  // There is no "out" in the set: each task's output folder ends up named after the stem, and the
  // second one gets "-1" because "hero" is taken by then.
  EXPECT_EQ(entries, (std::set<std::string>{"hero", "hero-1"}));
  // The number goes on the folder only; the file inside keeps its stem.
  EXPECT_TRUE(fs::exists(root_ / "dest" / "hero-1" / "hero.skel"));
}

TEST_F(TaskQueueTest, ToolMissingOrFailingMarksTasksFailed) {
  Touch(root_ / "in" / "a" / "x.assets");
  Touch(root_ / "in" / "b" / "y.assets");
  struct Case {
    const char* name;
    bool withTool;
    std::string dotnetPath;
    std::string reason;  // what the failed task and the log line say
  };
  const std::string missing = (root_ / "nowhere" / "dotnet").string();
  // The cases run in this order within one process. The exit status set from the second case on
  // plays no part there, since that dotnet path does not exist; it takes effect in the third. An
  // empty dotnetPath leaves the lookup to PATH.
  for (const Case& c :
       {Case{"no dotnet on the search path", false, "",
             "dotnet was not found on PATH — install the .NET runtime, or set its path in Settings"},
        Case{"the dotnet set in Settings is not there", true, missing,
             "the .NET runtime set in Settings was not found: " + missing +
                 " — choose the dotnet program, or clear the field to use the one on PATH"},
        Case{"dotnet exits with 1", true, "", "the tool ended with exit status 1: warning: nothing to see"}}) {
    if (c.withTool) {
      // The first case replaced PATH, so the fake tool has to be put back.
      UsePath(std::string(ORVANE_SOURCE_DIR) + "/tests/fake_tools:" + oldPath_);
      ::setenv("FAKE_DOTNET_EXIT", "1", 1);
    } else {
      // A folder that exists but is empty, as the entire search path, makes sure that no installed
      // dotnet is picked up.
      fs::create_directories(root_ / "empty-bin");
      UsePath((root_ / "empty-bin").string());
    }
    // Declared outside the inner block so that it outlives the queue, whose worker holds a pointer
    // to it.
    FakeContext ctx;
    {
      ExtractionQueue queue;
      queue.SetDotnetPath(c.dotnetPath);
      queue.StartWorker(&ctx, "AssetStudio.dll");
      ::testing::internal::CaptureStdout();
      ASSERT_TRUE(queue.QueueTasks(Request(root_ / "in", root_ / "out")).ok());
      WaitFinished(ctx, 2);
      ::testing::internal::GetCapturedStdout();
    }
    std::vector<int64_t> statuses;
    for (const auto& e : ctx.eventsNamed("task_update")) statuses.push_back(e.data[0]["Status"]);
    // Two tasks, each running (1) and then failed (3): a failure is not retried, and it does not
    // keep the next task from running.
    EXPECT_EQ(statuses, (std::vector<int64_t>{1, 3, 1, 3})) << c.name;
    for (const auto& t : Finished(ctx)) EXPECT_EQ(t["Error"], c.reason) << c.name;
    std::vector<std::string> errors;
    for (const auto& e : ctx.eventsNamed("link:log"))
      if (e.data[0]["level"] == "error") errors.push_back(e.data[0]["message"]);
    EXPECT_EQ(errors, (std::vector<std::string>{"Extraction of a failed: " + c.reason,
                                                "Extraction of b failed: " + c.reason}))
        << c.name;
  }
}

TEST_F(TaskQueueTest, OldQueueTasksGivesRootAndImmediateSubfolders) {
  Touch(root_ / "in" / "level0");
  Touch(root_ / "in" / "chars" / "deep" / "x.assets");
  // An empty subfolder still gets a task here, whereas QueueTasks makes tasks only for folders
  // that hold files. "chars" likewise gets one task although its only file lies deeper.
  fs::create_directories(root_ / "in" / "ui");
  fs::create_directories(root_ / "dest" / "chars");  // taken: the task gets chars-1
  FakeContext ctx;
  ExtractionQueue queue;
  queue.StartWorker(&ctx, "AssetStudio.dll");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(queue.OldQueueTasks(Request(root_ / "in", root_ / "dest")).ok());
  auto done = WaitFinished(ctx, 3);
  ::testing::internal::GetCapturedStdout();

  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0]["Name"], "Root_Assets");
  EXPECT_EQ(done[0]["SourcePath"], (root_ / "in").string());
  EXPECT_EQ(done[0]["OutputPath"], (root_ / "dest" / "RootFiles").string());
  EXPECT_EQ(done[1]["Name"], "chars");
  EXPECT_EQ(done[1]["OutputPath"], (root_ / "dest" / "chars-1").string());
  EXPECT_EQ(done[2]["Name"], "ui");
}

}  // namespace
}  // namespace orvane
