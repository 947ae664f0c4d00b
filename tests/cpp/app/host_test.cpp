/*
 * Drives the desktop host without opening a window: free functions and App are called directly,
 * then a Host is built and its options, menu actions and bridge are used the way a shell and a
 * page would use them. Tests on the HostTest fixture set XDG_CONFIG_HOME before the Host is built.
 * A FakeContext passed to onStartup stands for the running shell, and events and window operations
 * are read back from it. Calls from the page are made by full method name through the bridge,
 * where a refusal comes back as an outcome holding an error text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/host.h"
#include "common/fake_context.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

TEST(Host, OnlyExactTrueMakesTheWindowFrameless) {
  EXPECT_TRUE(DecideFrameless("true"));
  // The match is on the exact text, with no trimming or case folding, so " true" with its leading
  // space counts as false. The string is streamed into the message because one line checks all
  // six.
  for (const char* s : {"TRUE", "True", "1", "false", "", " true"}) EXPECT_FALSE(DecideFrameless(s)) << s;
}

TEST(Host, SideBySideRuntimeFolderIsAnyEntryNamedWv2runtime) {
  fs::path dir = fs::temp_directory_path() / ("orvane-host-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path exe = dir / "orvane";
  // Nothing exists at exe itself; the answer depends on the folder that path names. An empty
  // string means no such entry was found.
  EXPECT_EQ(SideBySideRuntimeFolder(exe), "");
  // The unnamed stream closes at the end of this statement, so the entry is on disk before the
  // next check.
  std::ofstream(dir / "wv2runtime") << "a file counts too";
  EXPECT_EQ(SideBySideRuntimeFolder(exe), (dir / "wv2runtime").string());
  fs::remove_all(dir);
}

TEST(Host, BrowserArgumentsReplaceTheUsersValue) {
  ::setenv(kWebViewArgumentsVariable, "--user-flag", 1);
  // The whole value is compared afterwards, so a --user-flag left in front or behind would fail
  // the test: the variable is replaced, not extended.
  SetWebViewBrowserArguments();
  EXPECT_STREQ(std::getenv(kWebViewArgumentsVariable),
               "--ignore-gpu-blocklist --use-angle=d3d11 --enable-webgl --enable-webgl-image-chromium");
}

TEST(App, PlatformNamesAndGreet) {
  App app;
  EXPECT_EQ(app.Platform(), "linux");
  EXPECT_EQ(app.CurrentPlatform(), "linux_amd64");
  // An empty name is not a special case: the suffix is still added, which leaves the leading
  // space.
  EXPECT_EQ(app.Greet(""), " + 1");
  EXPECT_EQ(app.Greet("abc"), "abc + 1");
}

// Gives a Host a configuration folder away from the user's own. The variable must be set before
// the Host is built, which holds because SetUp runs ahead of the test body. The folder name
// depends on the process alone, so tests run in one process use the same path one after another.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvane-hostcfg-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  // Runs after the test's Host is gone and removes what was stored, so the next test on the same
  // path does not start from this one's state.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(HostTest, WindowOptionsAndMenu) {
  Host host(nullptr, "false");
  const WindowOptions& o = host.options();
  EXPECT_EQ(o.title, "ORVANE");
  EXPECT_EQ(o.minWidth, 1000);
  EXPECT_EQ(o.minHeight, 600);
  EXPECT_FALSE(o.frameless);
  EXPECT_EQ(o.background.r, 8);
  EXPECT_EQ(o.background.g, 7);
  EXPECT_EQ(o.background.b, 8);
  EXPECT_EQ(o.background.a, 255);
  ASSERT_EQ(o.menu.title, "ORVANE");
  // An assertion that stops the test, because entries 0 to 3 are indexed below and a shorter list
  // would be read past its end.
  ASSERT_EQ(o.menu.items.size(), 4u);
  EXPECT_EQ(o.menu.items[0].label, "About ORVANE");
  EXPECT_EQ(o.menu.items[1].label, "Check for Updates");
  EXPECT_EQ(o.menu.items[1].accelerator, "u");
  EXPECT_TRUE(o.menu.items[2].separator);
  EXPECT_EQ(o.menu.items[3].label, "Quit ORVANE");
  EXPECT_EQ(o.menu.items[3].accelerator, "q");
  EXPECT_TRUE(o.menu.items[3].quits);
}

TEST_F(HostTest, MenuEventsOnlyAfterTheStartCallback) {
  Host host(nullptr, "false");
  testing::FakeContext ctx;
  // Refers to the host's own items, so the very same actions run before and after the start
  // callback and the difference can come from that callback alone.
  const auto& items = host.options().menu.items;
  items[0].action();  // before start: ignored
  items[1].action();
  EXPECT_TRUE(ctx.events().empty());

  host.options().onStartup(&ctx);
  items[0].action();
  items[1].action();
  auto events = ctx.events();
  // At least two, since the start callback may emit events of its own. The checks look from the
  // end: with five events they read indexes 3 and 4.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].name, "open_about_modal");
  EXPECT_EQ(events.back().name, "open_update_modal");
  EXPECT_TRUE(events.back().data.empty());
}

TEST_F(HostTest, BindsTheAppAndSetsTheWindowColour) {
  Host host(nullptr, "false");
  testing::FakeContext ctx;
  host.options().onStartup(&ctx);
  EXPECT_EQ(host.bridge().Invoke("main.App.Platform", Json::array()).result, "linux");
  // The arguments are red, green, blue and alpha in that order, and they must reach the context
  // unchanged and unswapped, hence four different values.
  host.bridge().Invoke("main.App.SetWindowColor", Json::array({1, 2, 3, 128}));
  ASSERT_FALSE(ctx.windowOps.empty());
  EXPECT_EQ(ctx.windowOps.back(), "colour 1,2,3,128");
}

TEST_F(HostTest, WindowColourChannelsOutsideAByteAreRefused) {
  Host host(nullptr, "false");
  testing::FakeContext ctx;
  host.options().onStartup(&ctx);
  struct Case {
    Json args;
    std::string error;
  };
  // One channel is wrong in each row, so the error has to name that channel and its value. The
  // range must be checked before narrowing to a byte: 256 would turn into 0 and 300 into 44, and
  // both would pass unnoticed.
  const Case cases[] = {
      {Json::array({300, 0, 0, 255}), "window colour red 300 is outside 0-255"},
      {Json::array({0, -1, 0, 255}), "window colour green -1 is outside 0-255"},
      {Json::array({0, 0, 256, 255}), "window colour blue 256 is outside 0-255"},
      {Json::array({0, 0, 0, 1000}), "window colour alpha 1000 is outside 0-255"},
  };
  for (const auto& c : cases) {
    CallOutcome out = host.bridge().Invoke("main.App.SetWindowColor", c.args);
    EXPECT_FALSE(out.ok) << c.args.dump();
    EXPECT_EQ(out.error, c.error);
  }
  // Checked after all the refusals: a refused colour must not reach the window even in part.
  EXPECT_TRUE(ctx.windowOps.empty());
  // 0 and 255 are the ends of the range and both are accepted. Comparing the full list next also
  // proves that this call recorded exactly one operation.
  EXPECT_TRUE(host.bridge().Invoke("main.App.SetWindowColor", Json::array({255, 0, 0, 0})).ok);
  EXPECT_EQ(ctx.windowOps, std::vector<std::string>{"colour 255,0,0,0"});
}

// Fails at once and leaves onStartup uncalled, like a shell that cannot open its window.
struct FailingShell : Shell {
  Status Run(const WindowOptions&) override { return Error("no display"); }
};

TEST_F(HostTest, ShellFailureIsReportedAndExitsOne) {
  Host host(nullptr, "false");
  FailingShell shell;
  ::testing::internal::CaptureStderr();
  // The error status becomes exit code 1 and one line on stderr. Capturing has to begin before
  // this call, or the line would be lost to the check.
  EXPECT_EQ(host.Run(shell), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: no display\n");
}

// Bound on the host, so a reloaded page of either shell can ask for it.
TEST_F(HostTest, PageSessionKeepsWhatThePageSetAndRefusesOtherShapes) {
  Host host(nullptr, "false");
  const Bridge& bridge = host.bridge();
  EXPECT_EQ(bridge.Invoke("main.PageSession.Get", Json::array()).result, EmptyLibrary());

  // The raw string uses the delimiter j because the text contains (2)", which would end a literal
  // without a delimiter.
  const Json kept = Json::parse(R"j({"assets":[{"id":"coin","version":"4.1"},{"id":"hero (2)"}],
                                    "activeId":"hero (2)","viewMode":"SPINE"})j");
  ASSERT_TRUE(bridge.Invoke("main.PageSession.Set", Json::array({kept})).ok);
  // Set merges into the state by top-level member, so the expected value is the empty library with
  // the three given members laid over it.
  Json expected = EmptyLibrary();
  for (const auto& [key, value] : kept.items()) expected[key] = value;
  EXPECT_EQ(bridge.Invoke("main.PageSession.Get", Json::array()).result, expected);

  struct Case {
    const char* state;
    const char* error;
  };
  // Members may be left out, so a row can break one rule alone. The last row gives a plain text
  // where an entry with path and how is needed.
  const Case refused[] = {
      {"[]", "session state must be an object"},
      {R"({"assets":{}})", "session assets must be a list"},
      {R"({"assets":[{"name":"x"}]})", "every session asset needs a text id"},
      {R"({"assets":[], "activeId": 3})", "session activeId must be a text or null"},
      {R"({"assets":[], "viewMode": false})", "session viewMode must be a text"},
      {R"({"viewStates":{"a":1}})", "the view of a must be an object"},
      {R"({"imports":[{"path":"/x","how":"guess"}]})",
       "every entry of imports needs a text path and how (folder, tree, drop, cache or remote)"},
      {R"({"recentFolders":["/x"]})",
       "every entry of recentFolders needs a text path and how (folder, tree, drop, cache or remote)"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.state);
    CallOutcome out = bridge.Invoke("main.PageSession.Set", Json::array({Json::parse(c.state)}));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.error);
  }
  // A refused state leaves the kept one alone.
  EXPECT_EQ(bridge.Invoke("main.PageSession.Get", Json::array()).result, expected);

  // Members not named stay as they were.
  ASSERT_TRUE(bridge.Invoke("main.PageSession.Set", Json::array({Json::parse(R"({"assets":[]})")})).ok);
  // Just the list is replaced: activeId still says "hero (2)" although no asset has that id any
  // more.
  expected["assets"] = Json::array();
  EXPECT_EQ(bridge.Invoke("main.PageSession.Get", Json::array()).result, expected);
}

}  // namespace
}  // namespace orvane
