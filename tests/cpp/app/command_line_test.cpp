/*
 * Tests the way from command line arguments to opened files: parsing options, answering help and
 * version, resolving paths into launch targets, and handing them to the page. Most cases are table
 * rows run through one loop, with the input printed on failure so the row can be found. The path
 * tests build a real folder tree in a temporary directory, and the hand-over test uses a fake
 * context that records events.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/app.h"
#include "common/fake_context.h"
#include "spine/spine_test_files.h"
#include "update/app_metadata.h"

namespace orvane {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ParsesOptionsAndPaths) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> paths;
    std::string error;
  };
  // The rows fix the precedence rules. The first of several actions wins, so "-V --help" is
  // Version; "--" turns later options into paths; a lone "-" is a path. An unknown option
  // overrides an earlier action and drops the paths already collected, as in "a --frobnicate".
  const Case cases[] = {
      {{}, Action::Run, {}, ""},
      {{"a", "b/c.skel"}, Action::Run, {"a", "b/c.skel"}, ""},
      {{"--help"}, Action::Help, {}, ""},
      {{"-h", "x"}, Action::Help, {"x"}, ""},
      {{"--version"}, Action::Version, {}, ""},
      {{"-V", "--help"}, Action::Version, {}, ""},
      {{"--", "--help", "-x"}, Action::Run, {"--help", "-x"}, ""},
      {{"-"}, Action::Run, {"-"}, ""},
      {{"a", "--frobnicate"}, Action::UsageError, {}, "unknown option: --frobnicate"},
      {{"--help", "-q"}, Action::UsageError, {}, "unknown option: -q"},
      {{"--version=2"}, Action::UsageError, {}, "unknown option: --version=2"},
  };
  for (const Case& c : cases) {
    CommandLine cl = ParseCommandLine(c.args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.action, c.action) << shown;
    EXPECT_EQ(cl.paths, c.paths) << shown;
    EXPECT_EQ(cl.error, c.error) << shown;
  }
}

TEST(CommandLine, AnswersHelpVersionAndUsageErrorsWithTheirStatuses) {
  struct Case {
    std::vector<std::string> args;
    // nullopt means there is nothing to answer and the program should go on to run; a number is
    // the exit status.
    std::optional<int> status;
    std::string out;  // a line the output holds
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: orvane [OPTION...] [PATH...]", ""},
      {{"--version"}, 0, "orvane 1.0.3", ""},
      {{"--bogus"}, 2, "", "orvane: unknown option: --bogus\nUsage: orvane [OPTION...] [PATH...]\n"},
      {{"some/path"}, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(AnswerCommandLine(ParseCommandLine(c.args), "orvane", false, out, err), c.status) << c.args[0];
    // An empty expectation demands silence on the output, while a text need only occur somewhere
    // in it. "orvane 1.0.3" therefore also matches the longer display version.
    if (c.out.empty()) EXPECT_EQ(out.str(), "") << c.args[0];
    else EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    // rfind at position 0 is a prefix test: the row's text must open the error output, and more
    // may follow.
    EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
  }
}

TEST(CommandLine, HelpNamesOptionsEnvironmentAndSettingsFolder) {
  const std::string desktop = HelpText("orvane", false);
  const std::string web = HelpText("orvane-web", true);
  for (const std::string& text : {desktop, web}) {
    for (const char* needle : {"--help", "--version", "ORVANE_IMPORT_FOLDER", "XDG_CONFIG_HOME", "~/.config/Orvane"})
      EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
  // The port variable belongs to the web variant alone, so the desktop help must not mention it.
  EXPECT_NE(web.find("ORVANE_WEB_PORT"), std::string::npos);
  EXPECT_EQ(desktop.find("ORVANE_WEB_PORT"), std::string::npos);
  EXPECT_NE(desktop.find("already running"), std::string::npos);
}

TEST(CommandLine, VersionIsTheOneTheAboutDialogShows) {
  auto meta = ParseAppMetadata();
  ASSERT_TRUE(meta.ok());
  // Compared with displayVersion rather than semVer: the two differ in the built-in document,
  // "1.0.3-ALPHA" against "1.0.3".
  EXPECT_EQ(VersionText("orvane-web"), "orvane-web " + meta.value().displayVersion + "\n");
}

TEST(App, LaunchPathsWaitForThePageAndAreTakenOnce) {
  App app;
  LaunchRequest first{{{"/a", true}}, {"Cannot open x: no such file or folder"}};
  // Queued without a context, this request must be kept, because the page can still fetch it
  // later.
  app.QueueLaunch(first);  // before the start: no context, no event
  testing::FakeContext ctx;
  app.SetContext(&ctx);
  app.QueueLaunch(LaunchRequest{{{"/b/hero.json", false}}, {}});
  app.QueueLaunch(LaunchRequest{});  // nothing to open: no event
  auto events = ctx.events();
  // Of three queued requests one sends an event: the first had no context and the last was empty.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "launch_paths");

  // Both requests come back merged in queue order, including the one that sent no event.
  EXPECT_EQ(LaunchRequestJson(app.TakeLaunchPaths()), Json::parse(R"({
    "targets": [{"path": "/a", "folder": true}, {"path": "/b/hero.json", "folder": false}],
    "problems": ["Cannot open x: no such file or folder"]})"));
  // The first take emptied the queue, so a second one, such as after a page reload, opens nothing
  // again.
  EXPECT_TRUE(app.TakeLaunchPaths().empty());
}

TEST(LaunchPaths, EachPathBecomesAFolderAnAssetSkeletonOrAProblem) {
  testing::TempDir dir;
  const std::string hero = dir.Write("tree/a/hero.json", testing::JsonSkeleton());
  dir.Write("tree/a/hero.atlas", testing::Atlas({"hero.png"}));
  dir.Write("tree/a/hero.png", "png");
  dir.Write("tree/b/deep/coin.skel", testing::BinarySkeleton());
  dir.Write("empty/readme.txt", "nothing here");
  // An atlas with no skeleton beside it, for the case that an atlas alone is not an asset.
  dir.Write("loose/notes.atlas", testing::Atlas({"notes.png"}));

  struct Case {
    std::string given;  // relative to dir unless absolute
    std::string target;
    bool folder;
    std::string problem;
  };
  const Case cases[] = {
      {"tree", dir / "tree", true, ""},
      {"tree/b/", dir / "tree/b", true, ""},
      {"tree/a/hero.json", hero, false, ""},
      {"tree/a/./hero.atlas", hero, false, ""},
      {"tree/a/hero.png", hero, false, ""},
      {"file://" + dir / "tree/a/hero.png", hero, false, ""},
      {"tree/b/deep/coin.skel", dir / "tree/b/deep/coin.skel", false, ""},
      {"missing.skel", "", false, "Cannot open missing.skel: no such file or folder"},
      {"empty", "", false, "Cannot open empty: no Spine asset in this folder"},
      {"empty/readme.txt", "", false, "Cannot open empty/readme.txt: not part of a Spine asset"},
      {"loose/notes.atlas", "", false, "Cannot open loose/notes.atlas: not part of a Spine asset"},
      {"https://example.com/hero.json", "", false,
       "Cannot open https://example.com/hero.json: only local files and folders can be opened"},
  };
  for (const Case& c : cases) {
    LaunchRequest r = ResolveLaunchPaths({c.given}, dir.path());
    if (c.problem.empty()) {
      // ASSERT, since the lines below index targets[0] and would read past the end of an empty
      // list.
      ASSERT_EQ(r.targets.size(), 1u) << c.given << " " << ::testing::PrintToString(r.problems);
      EXPECT_EQ(r.targets[0].path, c.target) << c.given;
      EXPECT_EQ(r.targets[0].folder, c.folder) << c.given;
      EXPECT_TRUE(r.problems.empty()) << c.given;
    } else {
      EXPECT_TRUE(r.targets.empty()) << c.given;
      EXPECT_EQ(r.problems, std::vector<std::string>{c.problem}) << c.given;
    }
  }

  // Order is kept, and a bad path does not stop the others.
  LaunchRequest all = ResolveLaunchPaths({dir / "tree/b", "nope", "tree/a/hero.png"}, dir.path());
  // Three paths give two targets and one problem: "nope" in the middle is reported, and the image
  // after it still resolves to hero.json.
  ASSERT_EQ(all.targets.size(), 2u);
  EXPECT_EQ(all.targets[0].path, dir / "tree/b");
  EXPECT_EQ(all.targets[1].path, hero);
  EXPECT_EQ(all.problems.size(), 1u);
}

}  // namespace
}  // namespace orvane
