/*
 * Checks the text that passes between the desktop shell and its page. Request addresses are
 * reduced to paths, and page messages are parsed into calls, events and window operations. In the
 * other direction, results and events are turned into scripts for the page to run. The last tests
 * cover dropped file addresses and file filter patterns. These functions work on plain strings and
 * JSON, so no window is needed.
 */
#include <gtest/gtest.h>

#include "shell/gtk/desktop_protocol.h"

namespace orvane::desktop {
namespace {

// The query and fragment are cut off and an empty path becomes a slash. Escapes stay encoded, so
// %2F inside a segment is not confused with a real separator, and the malformed %zz passes through
// as it is.
TEST(DesktopProtocol, RequestPathKeepsEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"orvane://app/", "/"},
      {"orvane://app", "/"},
      {"orvane://app/index.html?v=1#top", "/index.html"},
      {"orvane://app/spine-assets/C:%2FArt%2Fhero%2Fhero.png", "/spine-assets/C:%2FArt%2Fhero%2Fhero.png"},
      {"orvane://app/spine-assets/%2Fhome%2Fa%20b%2Bc.atlas", "/spine-assets/%2Fhome%2Fa%20b%2Bc.atlas"},
      {"orvane://app/spine-assets/C:/Art/hero.atlas", "/spine-assets/C:/Art/hero.atlas"},
      {"orvane://app/spine-assets/C:/Art/a%zz.png", "/spine-assets/C:/Art/a%zz.png"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(EscapedPath(uri), path) << uri;
}

// Past a limit the message still names its call, so the page's promise is
// settled with the reason instead of waiting for ever.
TEST(DesktopProtocol, MessagesPastALimitKeepTheirIdAndSayWhy) {
  // At 400,000 bytes this stays well under the 8 MiB limit, so it is refused for its depth and not
  // its size.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  std::string huge = "[";
  while (huge.size() <= kMaxMessageBytes) huge += "0,";
  // The loop leaves a trailing comma; this last zero completes the list, so the text is valid JSON
  // and only its size is wrong.
  huge += "0]";
  struct Case {
    std::string text;
    std::string refused;
  } cases[] = {
      {R"({"kind":"call","id":4,"name":"t.A.B","args":[)" + deep + "]}",
       "request nested too deeply (limit 64 levels)"},
      {R"({"kind":"call","id":4,"name":"t.A.B","args":)" + huge + "}", "request too large (limit 8 MiB)"},
      {R"({"kind":"call","id":4,"name":"t.A.B","args":[[[1]]]})", ""},
  };
  // The last case nests three levels and has an empty refusal, which is how an accepted message
  // looks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    auto m = ParsePageMessage(c.text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 4);
    EXPECT_EQ(m->name, "t.A.B");
    EXPECT_EQ(m->refused, c.refused);
  }
  // An event has no id to answer, but it still carries the reason for its refusal.
  auto emit = ParsePageMessage(R"({"kind":"emit","name":"link:log","data":[)" + deep + "]}");
  ASSERT_TRUE(emit);
  EXPECT_EQ(emit->refused, "request nested too deeply (limit 64 levels)");
}

TEST(DesktopProtocol, ParsesPageMessages) {
  auto call = ParsePageMessage(R"({"kind":"call","id":3,"name":"main.App.Greet","args":["abc"]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 3);
  EXPECT_EQ(call->name, "main.App.Greet");
  EXPECT_EQ(call->args, Json::array({"abc"}));

  auto emit = ParsePageMessage(R"({"kind":"emit","name":"link:log","data":[{"level":"info"}]})");
  ASSERT_TRUE(emit);
  EXPECT_EQ(emit->args, Json::parse(R"([{"level":"info"}])"));

  auto open = ParsePageMessage(R"({"kind":"window","op":"open_url","arg":"https://example.org"})");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->op, "open_url");
  EXPECT_EQ(open->arg, "https://example.org");

  // Each of these lacks something required: valid JSON, an object, an id, a name, an op or a known
  // kind. They give no message at all, unlike the refused ones, which keep their name.
  for (const char* bad : {"", "not json", "[]", R"({"kind":"call","name":"x"})", R"({"kind":"call","id":1})",
                          R"({"kind":"emit"})", R"({"kind":"window"})", R"({"kind":"other"})"})
    EXPECT_FALSE(ParsePageMessage(bad)) << bad;
}

TEST(DesktopProtocol, ScriptsCarryResultsErrorsAndEvents) {
  // The arguments are the call's id, whether it succeeded, and the value or error text as JSON.
  // The leading check makes the script do nothing on a page where the receiving object is not
  // defined.
  EXPECT_EQ(ResolveScript(7, CallOutcome::Value(Json::array({"a", 1}))),
            R"(window.__orvane&&window.__orvane.resolve(7,true,["a",1]))");
  EXPECT_EQ(ResolveScript(8, CallOutcome::Fail("bad \"x\"")),
            R"(window.__orvane&&window.__orvane.resolve(8,false,"bad \"x\""))");
  EXPECT_EQ(ResolveScript(9, CallOutcome::Value(nullptr)), "window.__orvane&&window.__orvane.resolve(9,true,null)");
  // A single value is wrapped in a list, while the empty array below is taken as the argument list
  // itself and gives no arguments.
  EXPECT_EQ(EventScript("update_progress", 42), "window.__orvane&&window.__orvane.event(\"update_progress\",[42])");
  EXPECT_EQ(EventScript("open_about_modal", Json::array()),
            "window.__orvane&&window.__orvane.event(\"open_about_modal\",[])");
  // A file name that is not UTF-8 must not lose the whole answer.
  EXPECT_EQ(ResolveScript(1, CallOutcome::Value("a\xff" "b")),
            "window.__orvane&&window.__orvane.resolve(1,true,\"a\xEF\xBF\xBD" "b\")");
}

TEST(DesktopProtocol, DroppedUrisBecomeLocalPaths) {
  // Only file addresses with no host or with localhost give a path, and the scheme matches in any
  // case. Escapes are decoded and a trailing line break is dropped, while a lone percent sign is
  // kept. An encoded NUL gives no path.
  struct Case {
    std::string uri;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///home/ana/spine/coin", {"/home/ana/spine/coin"}},
      {"file://localhost/tmp/a%20b/hero.skel", {"/tmp/a b/hero.skel"}},
      {"FILE:///tmp/%E2%98%85.json", {"/tmp/\xE2\x98\x85.json"}},
      {"file:///tmp/crlf.atlas\r\n", {"/tmp/crlf.atlas"}},
      {"file:///tmp/100%.png", {"/tmp/100%.png"}},
      {"file:///tmp/nul%00.png", {}},
      {"file://otherhost/share/x.skel", {}},
      {"https://example.com/x.skel", {}},
      {"file:", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::DroppedPaths({c.uri}), c.paths) << c.uri;
  // An unusable address is skipped without losing its neighbours, and the order is kept.
  EXPECT_EQ(desktop::DroppedPaths({"file:///a", "http://b", "file:///c"}), (std::vector<std::string>{"/a", "/c"}));
}

TEST(DesktopProtocol, SplitsFilterPatterns) {
  // Spaces around a pattern are trimmed, and empty pieces between semicolons are dropped.
  EXPECT_EQ(SplitPatterns("*.skel;*.json; *.atlas ;*.png"),
            (std::vector<std::string>{"*.skel", "*.json", "*.atlas", "*.png"}));
  EXPECT_EQ(SplitPatterns(";;"), std::vector<std::string>{});
  EXPECT_EQ(SplitPatterns("*"), std::vector<std::string>{"*"});
}

}  // namespace
}  // namespace orvane::desktop
