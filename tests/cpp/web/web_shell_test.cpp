/*
 * Checks a running shell from both sides: as a page does, over loopback HTTP, and as the host's
 * code does, through the shell object and the context its start callback received. The fixture
 * runs the server on its own thread and returns once the announcement has come, which may be
 * shortly before connections are accepted; its Post retries for that reason. Calls and events need
 * the token header that Auth supplies, while the page itself is served without it. The event tests
 * join the two sides: a client holds the stream open while EmitEvent is called on context.
 */
#include "web/web_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace {

TEST_F(WebShellTest, AnnouncesOneLineAndRunsTheStartCallback) {
  EXPECT_EQ(announced, "ORVANE WEB: http://127.0.0.1:" + std::to_string(shell->port()) + "/#token=" + shell->token());
  // Read without waiting, so the start callback must have run before the announcement that SetUp
  // waits for.
  EXPECT_EQ(context, shell.get());
  EXPECT_GE(RandomToken().size(), 32u);
  EXPECT_NE(RandomToken(), RandomToken());
}

TEST_F(WebShellTest, CallsAnswerResultsAndErrors) {
  auto r = Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[1,"a"]})", Auth());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"result":[1,"a"]})");
  EXPECT_EQ(Post("/__orvane/call", R"({"name":"t.Echo.Fail","args":[]})", Auth())->body, R"({"error":"it broke"})");
  EXPECT_EQ(Post("/__orvane/call", R"({"name":"x.Y.Z","args":[]})", Auth())->body,
            R"({"error":"unknown method: x.Y.Z"})");
}

TEST_F(WebShellTest, RefusesMissingTokenAndForeignHost) {
  httplib::Headers noToken = {{"Host", "127.0.0.1:" + std::to_string(shell->port())}};
  EXPECT_EQ(Post("/__orvane/call", "{}", noToken)->status, 403);
  // The token and port are right here; the name alone is refused, since a foreign name can be made
  // to resolve to 127.0.0.1.
  httplib::Headers foreign = {{"X-Orvane-Token", shell->token()}, {"Host", "evil.test:" + std::to_string(shell->port())}};
  EXPECT_EQ(Post("/__orvane/call", "{}", foreign)->status, 403);
  httplib::Headers localhost = {{"X-Orvane-Token", shell->token()},
                                {"Host", "localhost:" + std::to_string(shell->port())}};
  EXPECT_EQ(Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[]})", localhost)->status, 200);
}

TEST_F(WebShellTest, NoAnswerSetsACookieAndEveryAnswerCarriesTheSecurityHeaders) {
  // httplib fills in Host from this address and port, so the requests below pass the host check
  // without naming it.
  httplib::Client cli("127.0.0.1", shell->port());
  struct Case {
    const char* what;
    std::function<httplib::Result()> send;
    int status;
  } cases[] = {
      {"the page, with a token in the address", [&] { return cli.Get(("/?token=" + shell->token()).c_str()); }, 200},
      {"the page", [&] { return cli.Get("/"); }, 200},
      {"a missing file", [&] { return cli.Get("/nope.js"); }, 404},
      {"a call without the token", [&] { return cli.Post("/__orvane/call", "{}", "application/json"); }, 403},
      {"a call", [&] { return cli.Post("/__orvane/call", Auth(), R"({"name":"t.Echo.Back","args":[]})", "application/json"); }, 200},
      {"another site", [&] { return cli.Get("/", {{"Sec-Fetch-Site", "cross-site"}}); }, 403},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.send();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_FALSE(r->has_header("Set-Cookie"));
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer");
  }
  // The token in the address grants nothing: only its header does.
  EXPECT_EQ(cli.Post(("/__orvane/call?token=" + shell->token()).c_str(), R"({"name":"t.Echo.Back","args":[]})",
                     "application/json")->status,
            403);
}

// Over loopback compression only delays the page: every answer goes out as is.
TEST_F(WebShellTest, PageFilesAndAnswersGoOutUncompressed) {
  httplib::Headers page = {{"Accept-Encoding", "gzip, deflate, br"}};
  httplib::Headers call = Auth();
  call.emplace("Accept-Encoding", "gzip, deflate, br");
  auto file = Get("/", page);
  auto answer = Post("/__orvane/call", R"({"name":"t.Echo.Back","args":["x"]})", call);
  ASSERT_TRUE(file);
  ASSERT_TRUE(answer);
  EXPECT_EQ(file->body, "<html>page</html>");
  EXPECT_EQ(answer->body, R"({"result":["x"]})");
  // A client may unpack a compressed body by itself, so equal bodies alone would not show it.
  EXPECT_FALSE(file->has_header("Content-Encoding"));
  EXPECT_FALSE(answer->has_header("Content-Encoding"));
  EXPECT_EQ(file->get_header_value("Content-Length"), "17");
}

TEST_F(WebShellTest, EventsFromAnyThreadReachTheStream) {
  std::promise<std::string> got;
  std::thread reader([&] {
    httplib::Client cli("127.0.0.1", shell->port());
    std::string buffer;
    bool done = false;
    cli.Get("/__orvane/events", Auth(), [&](const char* data, size_t len) {
      // Chunks can break anywhere, so they are collected until a data line and the blank line that
      // ends its event are both in.
      buffer.append(data, len);
      auto pos = buffer.find("data: ");
      if (pos != std::string::npos && buffer.find("\n\n", pos) != std::string::npos && !done) {
        done = true;
        got.set_value(buffer.substr(pos, buffer.find("\n\n", pos) - pos));
        // Ends the request, which otherwise lasts as long as the stream and would keep
        // reader.join() waiting.
        return false;
      }
      return true;
    });
  });
  // Emit from other threads until the stream has connected and delivered.
  auto future = got.get_future();
  // An event sent before the stream has connected may reach nobody, so it is sent again about
  // every 50 ms, up to 100 times.
  for (int i = 0; i < 100 && future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
    std::thread([this] { context->EmitEvent("link:log", Json::array({{{"level", "info"}, {"message", "hi"}}})); })
        .join();
  }
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), R"(data: {"name":"link:log","data":[{"level":"info","message":"hi"}]})");
  reader.join();
}

TEST_F(WebShellTest, APageThatStopsReadingLosesItsStreamNotTheServersMemory) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting, because the receive buffer shapes the window offered from then on; a
  // small one fills quickly once reading stops.
  int small = 4096;
  ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // If the stream never ended, recv would wait forever; after 5 seconds it gives -1 and the test
  // fails.
  timeval wait{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(shell->port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string request = "GET /__orvane/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shell->port()) +
                        "\r\nX-Orvane-Token: " + shell->token() + "\r\n\r\n";
  ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  char buf[65536];
  std::string head;
  while (head.find(": connected") == std::string::npos) {
    ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    head.append(buf, static_cast<size_t>(n));
  }
  // Far more than the kernel's buffers and the queue's bound hold.
  const std::string big(64 * 1024, 'x');
  // 640 events of 64 KiB are 40 MiB, sent while nobody reads.
  for (int i = 0; i < 640; ++i) context->EmitEvent("link:log", Json::array({big}));
  // Reading again drains what was sent, then the stream ends.
  bool ended = false;
  // Only recv's 0, the peer's orderly close, sets ended; -1 for a timeout or reset leaves the loop
  // with it false.
  for (ssize_t n; !ended && (n = ::recv(sock, buf, sizeof buf, 0)) >= 0;) ended = n == 0;
  ::close(sock);
  EXPECT_TRUE(ended);
}

TEST_F(WebShellTest, DialogsWithoutAPageAnswerCancelled) {
  OpenDialogOptions o;
  o.title = "Pick";
  // No page has connected in this test; the call returns an empty path as a success, so cancelling
  // is not an error.
  auto r = shell->OpenDirectory(o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "");
}

}  // namespace
}  // namespace orvane
