// The browser shell against hostile or unlucky callers: other origins and
// stale cookies, oversized and deeply nested bodies, a taken port, a burst.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <latch>

#include "web/web_fixture.h"

namespace orvane {
namespace {

// Each row gives the headers and the status expected from a call, the event stream, an asset and
// the page. The page needs no token, so a wrong or absent one still gets 200 there; a request
// marked same-site or cross-site is refused everywhere, even with the right token.
TEST_F(WebShellTest, OnlyTheTokenHeaderOpensCallsEventsAndFilesAndNoOtherSiteIsAnswered) {
  const std::string cookie = "orvane_token_" + std::to_string(shell->port()) + "=" + shell->token();
  const std::string asset = "/spine-assets/" + std::string("%2Fetc%2Fpasswd");
  struct Case {
    const char* what;
    httplib::Headers headers;
    int call, events, file, page;
  } cases[] = {
      {"token header", {{"X-Orvane-Token", shell->token()}}, 200, 200, 200, 200},
      {"token header, same origin", {{"X-Orvane-Token", shell->token()}, {"Sec-Fetch-Site", "same-origin"}}, 200, 200, 200, 200},
      {"token header, typed address", {{"X-Orvane-Token", shell->token()}, {"Sec-Fetch-Site", "none"}}, 200, 200, 200, 200},
      {"token header, another port", {{"X-Orvane-Token", shell->token()}, {"Sec-Fetch-Site", "same-site"}}, 403, 403, 403, 403},
      {"token header, another site", {{"X-Orvane-Token", shell->token()}, {"Sec-Fetch-Site", "cross-site"}}, 403, 403, 403, 403},
      {"the old cookie", {{"Cookie", cookie}}, 403, 403, 403, 200},
      {"the old cookie, own origin", {{"Cookie", cookie}, {"Origin", "http://" + HostHeader()}, {"Sec-Fetch-Site", "same-origin"}}, 403, 403, 403, 200},
      {"a wrong token", {{"X-Orvane-Token", shell->token() + "0"}}, 403, 403, 403, 200},
      {"nothing", {}, 403, 403, 403, 200},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.headers.emplace("Host", HostHeader());
    // Post goes first because it retries until the server accepts; the requests after it are tried
    // once.
    auto call = Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[]})", c.headers);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, c.call);
    httplib::Client cli("127.0.0.1", shell->port());
    int events = 0;
    // The stream's status is all that is wanted: stop at its first bytes.
    cli.Get(
        "/__orvane/events", c.headers,
        [&](const httplib::Response& r) {
          // Noted as soon as the head is in, because cancelling the body below leaves Get without
          // a response to ask. It stays 0 if no head came.
          events = r.status;
          return true;
        },
        [](const char*, size_t) { return false; });
    EXPECT_EQ(events, c.events);
    auto file = Get(asset, c.headers);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, c.file);
    auto page = Get("/", c.headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.page);
  }
}

TEST_F(WebShellTest, SlowAndTokenlessClientsLeaveTheCallsAnswered) {
  ASSERT_EQ(Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[]})", Auth())->status, 200);
  const std::string host = "Host: " + HostHeader() + "\r\n";
  // 70 clients trickling a head a byte at a time, more than there are workers.
  std::vector<int> slow;
  for (int i = 0; i < 70; ++i) slow.push_back(Connect(shell->port()));
  std::atomic<bool> stop{false};
  // One byte goes to each connection every half second. The head has more than 224 bytes and no
  // closing blank line, so it would take about two minutes and still be incomplete.
  std::thread trickle([&] {
    const std::string head = "GET / HTTP/1.1\r\n" + host + "X-Slow: " + std::string(200, 'a');
    for (size_t at = 0; at < head.size() && !stop; ++at) {
      // The shell closes these connections while bytes may still be going out; MSG_NOSIGNAL turns
      // that into an error result where SIGPIPE would end the test process.
      for (int fd : slow) ::send(fd, head.data() + at, 1, MSG_NOSIGNAL);
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // 200 event streams without the token, and more with it than the cap allows.
  std::vector<int> tokenless, streams;
  for (int i = 0; i < 200; ++i) {
    int fd = Connect(shell->port());
    const std::string req = "GET /__orvane/events HTTP/1.1\r\n" + host + "\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    tokenless.push_back(fd);
  }
  for (int i = 0; i < 24; ++i) {
    int fd = Connect(shell->port());
    const std::string req = "GET /__orvane/events HTTP/1.1\r\n" + host + "X-Orvane-Token: " + shell->token() + "\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    streams.push_back(fd);
  }
  // Calls go through while all of them are still there.
  for (int i = 0; i < 20; ++i) {
    auto r = Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[)" + std::to_string(i) + "]}", Auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"result":[)" + std::to_string(i) + "]}");
  }
  int refused = 0;
  for (int fd : tokenless) refused += StatusOf(fd) == 403;
  EXPECT_EQ(refused, 200);
  int open = 0, busy = 0;
  for (int fd : streams) {
    int st = StatusOf(fd);
    open += st == 200;
    busy += st == 503;
  }
  // 24 streams were asked for: 16 are held open and the other 8 get 503. Which ones is not fixed,
  // so only the counts are compared.
  EXPECT_EQ(open, 16);
  EXPECT_EQ(busy, 8);
  // The trickle is joined before any descriptor is closed, so it cannot write to a number that has
  // been reused.
  stop = true;
  trickle.join();
  // The slow heads never completed in time: each was answered 408 and closed.
  for (int fd : slow) EXPECT_EQ(StatusOf(fd), 408);
  for (auto* set : {&slow, &tokenless, &streams})
    for (int fd : *set) ::close(fd);
}

TEST_F(WebShellTest, DeepOrHugeBodiesGetAClearErrorAndTheServerLives) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // 40 arrays inside the args array and the outer object make 42 levels, under the limit of 64.
  const std::string ok = std::string(40, '[') + std::string(40, ']');
  std::string huge = "[";
  huge.reserve(kMaxMessageBytes + 16);
  while (huge.size() <= kMaxMessageBytes) huge += "0,";
  // Still valid JSON, so size is the only thing wrong with it. The loop ends at most 2 bytes past
  // the limit and this adds 2, well within the 16 reserved.
  huge += "0]";
  // A body nested too deeply is answered like a failed call, 200 with an error inside; one that is
  // too large gets 413.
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
  // Run blocks while it serves, so it can be called on the test's thread only because listening
  // fails here. The empty options are enough for the same reason.
  Status st = second.Run(none);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "cannot listen on 127.0.0.1:" + std::to_string(shell->port()) + ": in use");
}

TEST_F(WebShellTest, ABurstOfAThousandCallsIsAnswered) {
  Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[]})", Auth());  // accepting by now
  constexpr int kCalls = 1000;
  // Holds every caller until the last of the 1000 threads is ready, so the requests set out
  // together.
  std::latch start(kCalls);
  // One slot for each thread and no resizing, so the writes need no lock; they are read after the
  // joins.
  std::vector<int> status(kCalls, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] {
      httplib::Client cli("127.0.0.1", shell->port());
      start.arrive_and_wait();
      // Sent once through the client, as the fixture's Post would retry and hide a dropped
      // connection.
      auto r = cli.Post("/__orvane/call", Auth(), R"({"name":"t.Echo.Back","args":[)" + std::to_string(i) + "]}",
                        "application/json");
      // A failed request is kept as the negative httplib error code, apart from any HTTP status.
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
