// The extraction calls as the page reaches them: through the bridge, with a
// settings file in a temporary configuration folder and the fake dotnet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "common/fake_context.h"
#include "extraction/cli_service.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, settings and service. ctx_ is declared before cli_ and so
// outlives it, which matters because the service is handed a pointer to it. The tests follow one
// order: write the settings, then Startup, then Bind, then calls through the bridge.
class CLIExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() / ("orvane-cli-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp_);
    fs::create_directories(tmp_ / "config" / "Orvane");
    // Set before Startup, so the service finds the temporary settings and not those of the user
    // running the tests.
    Save("XDG_CONFIG_HOME", (tmp_ / "config").string());
    // The fake tools come first on the path, so their dotnet is found ahead of an installed one.
    Save("PATH", std::string(ORVANE_SOURCE_DIR) + "/tests/fake_tools:" + std::getenv("PATH"));
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(tmp_);
  }
  void Save(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? old : "");
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // A program file that exists (the fake dotnet never reads it).
  std::string Tool() {
    fs::create_directories(tmp_ / "tool");
    std::ofstream(tmp_ / "tool" / "AssetStudioCLI.dll") << "tool";
    return (tmp_ / "tool" / "AssetStudioCLI.dll").string();
  }
  // Takes raw text so that a test can also write broken JSON. The stream is a temporary and closes
  // at the end of the statement, so the text is in the file before the next call.
  void WriteSettings(const std::string& text) { std::ofstream(tmp_ / "config" / "Orvane" / "settings.json") << text; }
  // Creates the source folder and returns the argument list for a call: an array whose first
  // element is the request. Tests change args[0] to spoil single fields.
  Json Request() {
    fs::create_directories(tmp_ / "game" / "chars");
    // The five bytes written here are the " 5 B" expected of AnalyzeFolder.
    std::ofstream(tmp_ / "game" / "chars" / "hero.assets") << "unity";
    return Json::array({{{"inputPath", (tmp_ / "game").string()},
                         {"outputPath", (tmp_ / "out").string()},
                         {"activePreset", "spine"},
                         {"types", {"Texture2D", "TextAsset"}},
                         {"regex", ""},
                         {"decompress", true},
                         {"unityVersion", ""},
                         {"filterByName", ""},
                         {"maxTasks", 1}}});
  }

  fs::path tmp_;
  std::vector<std::pair<std::string, std::string>> saved_;
  testing::FakeContext ctx_;
  CLIService cli_;
  Bridge bridge_;
};

TEST_F(CLIExtraction, QueuedRequestRunsWithTheToolPathFromSettings) {
  const std::string tool = Tool();
  // The path is pasted into the JSON without escaping, so it must hold no quote or backslash.
  WriteSettings(R"({"dllPath": ")" + tool + R"(", "decompress": true, "maxTasks": 3})");
  cli_.Startup(&ctx_);
  cli_.Bind(bridge_);

  Json args = Request();
  CallOutcome command = bridge_.Invoke("services.CLIService.BuildCLICommand",
                                       Json::array({args[0], "/in", "/out"}));
  ASSERT_TRUE(command.ok) << command.error;
  // The request has no tool path of its own, so a match here shows that it came from the settings.
  EXPECT_EQ(command.result[0], tool);

  CallOutcome summary = bridge_.Invoke("services.CLIService.AnalyzeFolder", Json::array({(tmp_ / "game").string()}));
  ASSERT_TRUE(summary.ok) << summary.error;
  // The folders game and chars make 2; the start folder is counted.
  EXPECT_EQ(summary.result, (Json{{"folderCount", 2}, {"fileCount", 1}, {"totalSize", " 5 B"}}));

  ::testing::internal::CaptureStdout();
  CallOutcome queued = bridge_.Invoke("services.CLIService.QueueTasks", args);
  ASSERT_TRUE(queued.ok) << queued.error;
  // QueueTasks returns before the work is done, so the test has to wait for the events.
  ASSERT_TRUE(ctx_.WaitFor("task_update"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Polls for the second update for up to a minute. When the time runs out the loop just ends, and
  // the size check below reports the failure.
  while (ctx_.eventsNamed("task_update").size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::testing::internal::GetCapturedStdout();

  auto updates = ctx_.eventsNamed("task_update");
  ASSERT_EQ(updates.size(), 2u);
  // The request named the folder game, but the task stands for its subfolder chars, which also
  // gives the task its name.
  EXPECT_EQ(updates[1].data[0],
            (Json{{"SourcePath", (tmp_ / "game" / "chars").string()},
                  {"OutputPath", (tmp_ / "out").string()},
                  {"Status", 2},
                  {"Attempts", 0},
                  {"Name", "chars"}}));
  // The first argument that reaches the fake dotnet is the tool path, as in the list
  // BuildCLICommand returned above.
  EXPECT_EQ(ctx_.eventsNamed("cli_log").front().data[0]["message"], "ARG: " + tool);
}

TEST_F(CLIExtraction, UnreadableSettingsRefuseTheRequest) {
  WriteSettings("{ not json");
  ::testing::internal::CaptureStdout();
  // Broken settings do not stop the start; the error is held back until a request needs them. The
  // capture keeps the start's output out of the test log.
  cli_.Startup(&ctx_);
  ::testing::internal::GetCapturedStdout();
  cli_.Bind(bridge_);

  for (const char* method : {"services.CLIService.QueueTasks", "services.CLIService.OldQueueTasks"}) {
    CallOutcome out = bridge_.Invoke(method, Request());
    ASSERT_FALSE(out.ok) << method;
    // A match at position 0 means the message starts with this text. What follows is left open
    // because it depends on the parser.
    EXPECT_EQ(out.error.rfind("settings file could not be read: ", 0), 0u) << out.error;
  }
  EXPECT_TRUE(ctx_.eventsNamed("task_update").empty());
}

// Each reason a request cannot run comes back as the call's error, and
// nothing is queued.
TEST_F(CLIExtraction, RefusalsSayWhatIsMissing) {
  struct Case {
    const char* name;
    std::string tool;
    std::string input;  // "" keeps the request's, "-" empties it
    // Uses the same marks as input: empty keeps the request's folder, "-" empties it.
    std::string output;
    std::string error;
  };
  const std::string tool = Tool();
  const std::string missingTool = (tmp_ / "tool" / "gone.dll").string();
  // Each case has one fault and is otherwise complete, so the message can be tied to that fault.
  // The order in which the checks run is not tested here.
  const std::vector<Case> cases = {
      {"no source", tool, "-", "", "no source folder: choose the folder of Unity game files"},
      {"source missing", tool, (tmp_ / "nope").string(), "", "source folder not found: " + (tmp_ / "nope").string()},
      {"no destination", tool, "", "-", "no destination: choose where the extracted files go"},
      {"tool not set", "", "", "", "extraction tool not set: choose the AssetStudio CLI program file"},
      {"tool missing", missingTool, "", "", "extraction tool not found: " + missingTool},
  };
  for (const Case& c : cases) {
    WriteSettings(R"({"dllPath": ")" + c.tool + R"(", "decompress": true, "maxTasks": 3})");
    // A fresh service and context per case: the settings file has just changed, and events of an
    // earlier case must not count for this one.
    CLIService cli;
    Bridge bridge;
    testing::FakeContext ctx;
    cli.Startup(&ctx);
    cli.Bind(bridge);
    Json args = Request();
    if (c.input == "-") args[0]["inputPath"] = "";
    else if (!c.input.empty()) args[0]["inputPath"] = c.input;
    if (c.output == "-") args[0]["outputPath"] = "";
    // Both calls must give the same text, so a check made beforehand tells the page just what
    // queueing would.
    for (const char* method : {"services.CLIService.CheckExtraction", "services.CLIService.QueueTasks"}) {
      CallOutcome out = bridge.Invoke(method, args);
      ASSERT_FALSE(out.ok) << c.name << " " << method;
      EXPECT_EQ(out.error, c.error) << c.name;
    }
    EXPECT_TRUE(ctx.eventsNamed("task_update").empty()) << c.name;
  }
}

// Without dotnet on the search path the request is refused with what to do;
// a .NET host set in the settings is saved, used, and leaves the file again
// when cleared.
TEST_F(CLIExtraction, NoDotnetIsRefusedUntilOneIsSet) {
  const std::string tool = Tool();
  // The tool path is valid here, which leaves the missing dotnet as the one reason to refuse.
  WriteSettings(R"({"dllPath": ")" + tool + R"(", "decompress": true, "maxTasks": 3})");
  fs::create_directories(tmp_ / "empty-bin");
  // The search path is now a single empty folder, so even an installed dotnet stays out of reach.
  Save("PATH", (tmp_ / "empty-bin").string());
  cli_.Startup(&ctx_);
  cli_.Bind(bridge_);

  CallOutcome refused = bridge_.Invoke("services.CLIService.QueueTasks", Request());
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "dotnet was not found on PATH — install the .NET runtime, or set its path in Settings");
  // The refusal goes two ways: as the call's error and as one log event with the same text behind
  // a prefix.
  ASSERT_EQ(ctx_.eventsNamed("link:log").size(), 1u);
  EXPECT_EQ(ctx_.eventsNamed("link:log")[0].data[0]["message"], "Extraction not started: " + refused.error);
  EXPECT_EQ(ctx_.eventsNamed("link:log")[0].data[0]["level"], "error");

  const std::string dotnet = std::string(ORVANE_SOURCE_DIR) + "/tests/fake_tools/dotnet";
  ASSERT_TRUE(bridge_.Invoke("services.CLIService.SetDotnetPath", Json::array({dotnet})).ok);
  // The search path is still empty, so this success rests on the path just set.
  EXPECT_TRUE(bridge_.Invoke("services.CLIService.CheckExtraction", Request()).ok);
  EXPECT_EQ(bridge_.Invoke("services.CLIService.LoadConfig", Json::array()).result["dotnetPath"], dotnet);

  ASSERT_TRUE(bridge_.Invoke("services.CLIService.SetDotnetPath", Json::array({""})).ok);
  // Reads the file itself, because the test is about the member being gone and not merely empty.
  std::ifstream file(tmp_ / "config" / "Orvane" / "settings.json");
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("dotnetPath"), std::string::npos) << bytes;
  // With the path cleared the search starts again and fails as at first, without a new Startup.
  EXPECT_FALSE(bridge_.Invoke("services.CLIService.CheckExtraction", Request()).ok);
}

// The picked program file is saved to settings.json (other members kept) and
// a request made right after runs with it.
TEST_F(CLIExtraction, ToolPathPickedOnThePageIsSavedAndUsed) {
  // The values differ from those in the other tests, so defaults written over them would be
  // noticed.
  WriteSettings(R"({"dllPath": "", "decompress": false, "maxTasks": 7, "shortcuts": []})");
  cli_.Startup(&ctx_);
  cli_.Bind(bridge_);
  // The tool is created after Startup, so the checks below show that a later choice takes effect
  // without a restart.
  const std::string tool = Tool();
  // One scripted dialog answer, holding one file.
  ctx_.filesAnswers = {{tool}};
  CallOutcome picked = bridge_.Invoke("services.CLIService.SelectToolPath", Json::array());
  ASSERT_TRUE(picked.ok) << picked.error;
  EXPECT_EQ(picked.result, tool);
  // Picking and saving are two calls: the page gets the path from the first and hands it to the
  // second.
  ASSERT_TRUE(bridge_.Invoke("services.CLIService.SetToolPath", Json::array({tool})).ok);

  CallOutcome loaded = bridge_.Invoke("services.CLIService.LoadConfig", Json::array());
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.result["dllPath"], tool);
  // Saving the tool path must leave the other members as they were: still 7 tasks and no
  // decompression.
  EXPECT_EQ(loaded.result["maxTasks"], 7);
  EXPECT_EQ(loaded.result["decompress"], false);
  EXPECT_TRUE(bridge_.Invoke("services.CLIService.CheckExtraction", Request()).ok);
  CallOutcome command =
      bridge_.Invoke("services.CLIService.BuildCLICommand", Json::array({Request()[0], "/in", "/out"}));
  EXPECT_EQ(command.result[0], tool);
}

TEST_F(CLIExtraction, FolderDialogs) {
  cli_.Startup(&ctx_);
  cli_.Bind(bridge_);
  // Each scripted answer serves one dialog, so the second round of calls below finds none left.
  ctx_.directoryAnswers = {"/games/unity"};
  ctx_.saveAnswers = {"/exports/ExtractedAssets"};

  EXPECT_EQ(bridge_.Invoke("services.CLIService.SelectFolder", Json::array()).result, "/games/unity");
  // The destination comes from the save dialog's answers, unlike the source folder.
  EXPECT_EQ(bridge_.Invoke("services.CLIService.SelectExportFolder", Json::array()).result, "/exports/ExtractedAssets");
  // Exhausted answers stand for cancelled dialogs.
  EXPECT_EQ(bridge_.Invoke("services.CLIService.SelectFolder", Json::array()).result, "");
  EXPECT_EQ(bridge_.Invoke("services.CLIService.SelectExportFolder", Json::array()).result, "");

  // Cancelled dialogs are recorded too: two answered and two cancelled make 4, in the order of the
  // calls.
  ASSERT_EQ(ctx_.dialogRequests.size(), 4u);
  EXPECT_EQ(ctx_.dialogRequests[0].title, "Select Asset Folder");
  EXPECT_EQ(ctx_.dialogRequests[0].defaultFilename, "");
  EXPECT_EQ(ctx_.dialogRequests[1].title, "Select or Create Export Destination");
  // The export dialog proposes a folder name, while the one for the source starts with none.
  EXPECT_EQ(ctx_.dialogRequests[1].defaultFilename, "ExtractedAssets");
  EXPECT_EQ(ctx_.dialogRequests[1].defaultDirectory, "");
  EXPECT_TRUE(ctx_.dialogRequests[1].filters.empty());
}

}  // namespace
}  // namespace orvane
