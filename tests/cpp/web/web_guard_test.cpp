// The browser shell against hostile or unlucky callers: other origins with
// our cookie, oversized and deeply nested bodies, a taken port, a burst.
#include <latch>

#include "web/web_fixture.h"

namespace orvane {
namespace {

TEST_F(WebShellTest, StateChangingRequestsOnTheCookieMustComeFromThisPage) {
  const std::string own = "http://" + HostHeader();
  const std::string cookie = "orvane_token_" + std::to_string(shell->port()) + "=" + shell->token();
  const std::string call = R"({"name":"t.Echo.Back","args":[]})";
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"token header", {{"X-Orvane-Token", shell->token()}}, 200},
      {"cookie, own origin", {{"Cookie", cookie}, {"Origin", own}}, 200},
      {"cookie, own origin by name", {{"Cookie", cookie}, {"Origin", "http://localhost:" + std::to_string(shell->port())}}, 200},
      {"cookie, same-origin fetch without Origin", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"cookie, another loopback port", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {"cookie, opaque origin", {{"Cookie", cookie}, {"Origin", "null"}}, 403},
      {"cookie, same-site without Origin", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {"cookie alone", {{"Cookie", cookie}}, 403},
      {"token header, foreign origin", {{"X-Orvane-Token", shell->token()}, {"Origin", "http://127.0.0.1:1"}}, 200},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.headers.emplace("Host", HostHeader());
    for (const char* path : {"/__orvane/call", "/__orvane/emit"}) {
      auto r = Post(path, call, c.headers);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.status) << path;
    }
  }
  // Reading stays open to the cookie: the page's own loads carry no token.
  EXPECT_EQ(Get("/", {{"Cookie", cookie}})->status, 200);
}

TEST_F(WebShellTest, DeepOrHugeBodiesGetAClearErrorAndTheServerLives) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string ok = std::string(40, '[') + std::string(40, ']');
  std::string huge = "[";
  huge.reserve(kMaxMessageBytes + 16);
  while (huge.size() <= kMaxMessageBytes) huge += "0,";
  huge += "0]";
  struct Case {
    const char* path;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"/__orvane/call", R"({"name":"t.Echo.Back","args":[)" + deep + "]}", 200,
       R"x({"error":"request nested too deeply (limit 64 levels)"})x"},
      {"/__orvane/emit", R"({"name":"link:log","data":[)" + deep + "]}", 200,
       R"x({"error":"request nested too deeply (limit 64 levels)"})x"},
      {"/__orvane/call", R"({"name":"t.Echo.Back","args":[)" + ok + "]}", 200,
       R"({"result":[)" + ok + "]}"},
      {"/__orvane/call", R"({"name":"t.Echo.Back","args":)" + huge + "}", 413,
       R"x({"error":"request too large (limit 8 MiB)"})x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.substr(0, 40));
    auto r = Post(c.path, c.body, Auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.answer);
  }
  EXPECT_EQ(Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[1]})", Auth())->body, R"({"result":[1]})");
}

TEST_F(WebShellTest, APortInUseIsAnErrorNotShared) {
  WebShellConfig config;
  config.port = shell->port();
  config.announce = [](const std::string&) {};
  WebShell second(config);
  WindowOptions none;
  Status st = second.Run(none);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "cannot listen on 127.0.0.1:" + std::to_string(shell->port()) + ": in use");
}

TEST_F(WebShellTest, ABurstOfAThousandCallsIsAnswered) {
  Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[]})", Auth());  // accepting by now
  constexpr int kCalls = 1000;
  std::latch start(kCalls);
  std::vector<int> status(kCalls, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] {
      httplib::Client cli("127.0.0.1", shell->port());
      start.arrive_and_wait();
      auto r = cli.Post("/__orvane/call", Auth(), R"({"name":"t.Echo.Back","args":[)" + std::to_string(i) + "]}",
                        "application/json");
      status[i] = r ? r->status : -static_cast<int>(r.error());
    });
  }
  for (auto& t : callers) t.join();
  int failed = 0;
  for (int s : status) failed += s != 200;
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace orvane
