// What the browser shell adds for a tab to be a whole application: the
// host's menu for the page to draw, and the address handed to the process
// that replaces this one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "web/web_fixture.h"

namespace orvane {
namespace {

// Gives the window a menu before the shell starts. The entries are what the indexes of
// shell.Menu.Activate point at: 0 and 1 run counting actions, 2 is a separator and 3 quits without
// an action of its own.
class WebMenuTest : public WebShellTest {
 protected:
  void SetUp() override {
    options.menu.title = "ORVANE";
    options.menu.items = {
        {"About ORVANE", "", [this] { ++about; }},
        {"Check for Updates", "u", [this] { ++updates; }},
        {"", "", nullptr, true},
        {"Quit ORVANE", "q", nullptr, false, true},
    };
    // The base class starts the server thread with these options, so the menu has to be complete
    // before this call.
    WebShellTest::SetUp();
  }
  std::string Call(const std::string& body) {
    auto r = Post("/__orvane/call", body, Auth());
    // A request that failed has no response to read; the fixed text makes it show up as a
    // mismatch.
    return r ? r->body : "no answer";
  }
  // Atomic because the shell runs the actions while it answers a request, off the test's thread.
  std::atomic<int> about{0}, updates{0};
};

TEST_F(WebMenuTest, TheMenuIsTheHostsItemsSeparatorsAndAccelerators) {
  Json answer = Json::parse(Call(R"({"name":"shell.Menu.Items","args":[]})"));
  EXPECT_EQ(answer["result"], Json::parse(R"({"title":"ORVANE","items":[
      {"label":"About ORVANE","accelerator":"","quits":false},
      {"label":"Check for Updates","accelerator":"u","quits":false},
      {"separator":true},
      {"label":"Quit ORVANE","accelerator":"q","quits":true}]})"));
}

// Index 2 is the separator and 4 is one past the last entry; a negative number, a string and an
// empty list are refused alike. The closing sum of 2 shows that no refused call ran an action.
// Index 3 is left out because it would stop the server.
TEST_F(WebMenuTest, ActivatingAnItemRunsItsActionAndBadIndexesAreRefused) {
  EXPECT_EQ(Call(R"({"name":"shell.Menu.Activate","args":[1]})"), R"({"result":null})");
  EXPECT_EQ(Call(R"({"name":"shell.Menu.Activate","args":[0]})"), R"({"result":null})");
  EXPECT_EQ(updates.load(), 1);
  EXPECT_EQ(about.load(), 1);
  for (const char* args : {"[2]", "[4]", "[-1]", "[\"1\"]", "[]"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Call(std::string(R"({"name":"shell.Menu.Activate","args":)") + args + "}"),
              R"({"error":"invalid menu item"})");
  }
  EXPECT_EQ(about.load() + updates.load(), 2);
}

TEST_F(WebMenuTest, TheQuitItemAnswersThenStopsTheServer) {
  EXPECT_EQ(Call(R"({"name":"shell.Menu.Activate","args":[3]})"), R"({"result":null})");
  server.join();  // Run returns: the server has stopped
  // TearDown joins this thread again, and joining one that is already joined throws, so an empty
  // thread takes its place.
  server = std::thread([] {});
  httplib::Client cli("127.0.0.1", shell->port());
  EXPECT_FALSE(cli.Get("/", Auth()));
}

TEST_F(WebShellTest, ARestartIsHandedThePortTheTokenAndTheHandoverMark) {
  auto env = shell->RestartEnvironment();
  ASSERT_EQ(env.size(), 3u);
  EXPECT_EQ(env[0], std::make_pair(std::string("ORVANE_WEB_PORT"), std::to_string(shell->port())));
  EXPECT_EQ(env[1], std::make_pair(std::string("ORVANE_WEB_TOKEN"), shell->token()));
  EXPECT_EQ(env[2], std::make_pair(std::string(kWebHandoverVariable), std::string("1")));

  // The test's own environment plays the new process's: FromEnvironment reads back what the old
  // shell handed over.
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  WebShellConfig handed = WebShellConfig::FromEnvironment();
  EXPECT_EQ(handed.port, shell->port());
  EXPECT_EQ(handed.token, shell->token());
  EXPECT_GT(handed.bindRetry.count(), 0);
  // Read once: it reaches no later child of the new process.
  EXPECT_EQ(std::getenv(kWebHandoverVariable), nullptr);
  // Port and token are still set here, so it is the mark alone that turns retrying on.
  EXPECT_EQ(WebShellConfig::FromEnvironment().bindRetry.count(), 0);
  ::unsetenv("ORVANE_WEB_PORT");
  ::unsetenv("ORVANE_WEB_TOKEN");
}

// Pages tell a restarted process from the one that served them by this id.
TEST_F(WebShellTest, EachProcessAnswersItsOwnInstanceId) {
  auto idOf = [](int port, const httplib::Headers& auth) {
    httplib::Client cli("127.0.0.1", port);
    auto r = cli.Post("/__orvane/call", auth, R"({"name":"shell.Instance.Id","args":[]})", "application/json");
    return r ? Json::parse(r->body).value("result", Json()) : Json();
  };
  Json first = idOf(shell->port(), Auth());
  ASSERT_TRUE(first.is_string());
  EXPECT_GE(first.get<std::string>().size(), 32u);
  EXPECT_EQ(idOf(shell->port(), Auth()), first);
  EXPECT_NE(first, shell->token());

  WebShellConfig config;
  // With the same token in both shells, differing ids cannot come from the token.
  config.token = shell->token();
  std::promise<void> ready;
  config.announce = [&](const std::string&) { ready.set_value(); };
  WebShell other(config);
  std::thread t([&] { other.Run(options); });
  ready.get_future().wait();
  httplib::Headers auth = {{"X-Orvane-Token", other.token()}, {"Host", "127.0.0.1:" + std::to_string(other.port())}};
  Json second;
  // The announcement can come before accepting starts, so this asks up to 50 times, 20 ms apart.
  for (int i = 0; i < 50 && !second.is_string(); ++i) {
    second = idOf(other.port(), auth);
    if (!second.is_string()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stopped and joined before the assertion: a failed ASSERT returns at once, and destroying a
  // joinable thread ends the program.
  other.Stop();
  t.join();
  ASSERT_TRUE(second.is_string());
  EXPECT_NE(second, first);
}

// The new process starts while the old one still listens; it takes the port
// as soon as the old one lets go.
TEST(WebHandoverTest, ATakeOverWaitsForTheOldListenerToClose) {
  int old = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(old, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(old, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(old, 4), 0);
  // No port was set, so bind took a free one; getsockname tells which.
  socklen_t len = sizeof addr;
  ::getsockname(old, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);

  std::atomic<bool> oldClosed{false};
  std::atomic<bool> boundWhileOldOpen{false};
  WebShellConfig config;
  config.port = port;
  config.token = "handed-token-0123456789abcdef0123";
  config.bindRetry = std::chrono::seconds(30);
  std::promise<std::string> announced;
  // Runs on the server thread. The flag is stored before set_value wakes the test, which reads it
  // right after.
  config.announce = [&](const std::string& line) {
    boundWhileOldOpen = !oldClosed.load();
    announced.set_value(line);
  };
  WebShell shell(config);
  Bridge bridge;
  OneFile files;
  Router router{&files, [] { return static_cast<Context*>(nullptr); }};
  WindowOptions options;
  options.router = &router;
  options.bridge = &bridge;
  Status result;
  std::thread server([&] { result = shell.Run(options); });

  // Time for the shell to try the taken port; if it got in now, the callback would see oldClosed
  // still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Set before the close, since the shell may bind and announce the moment the port is free.
  oldClosed = true;
  ::close(old);
  std::string line = announced.get_future().get();
  EXPECT_FALSE(boundWhileOldOpen.load());
  EXPECT_EQ(line, "ORVANE WEB: http://127.0.0.1:" + std::to_string(port) + "/#token=" + config.token);
  shell.Stop();
  server.join();
  EXPECT_TRUE(result.ok()) << result.error().message();
}

}  // namespace
}  // namespace orvane
