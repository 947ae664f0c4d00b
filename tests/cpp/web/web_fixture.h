// A real browser shell on a loopback port, with a bridge of test methods and
// a router over one built-in page file and the asset route.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "shell/web/web_shell.h"

namespace orvane {

struct OneFile : BuiltinFiles {
  std::optional<std::string_view> Find(std::string_view path) const override {
    if (path == "index.html") return std::string_view("<html>page</html>");
    return std::nullopt;
  }
};

// A raw connection to the shell that sends what it is told and nothing more.
inline int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The status of the first answer on fd, or 0 when none came before the peer closed.
inline int StatusOf(int fd) {
  std::string got;
  char buf[512];
  while (got.find("\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    got.append(buf, static_cast<size_t>(n));
  }
  return std::atoi(got.c_str() + 9);
}

class WebShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge.BindRaw("t.Echo.Back", [](const Json& args) { return CallOutcome::Value(args); });
    bridge.BindRaw("t.Echo.Fail", [](const Json&) { return CallOutcome::Fail("it broke"); });
    options.router = &router;
    options.bridge = &bridge;
    options.onStartup = [this](Context* ctx) { context = ctx; };
    WebShellConfig config;
    config.token = "secret-token-0123456789abcdef0123";
    std::promise<void> ready;
    config.announce = [&](const std::string& line) {
      announced = line;
      ready.set_value();
    };
    shell = std::make_unique<WebShell>(config);
    server = std::thread([this] { shell->Run(options); });
    ready.get_future().wait();
    // listen_after_bind may not have started accepting yet; retry briefly below.
  }
  void TearDown() override {
    shell->Stop();
    server.join();
  }
  httplib::Headers Auth() {
    return {{"X-Orvane-Token", shell->token()}, {"Host", "127.0.0.1:" + std::to_string(shell->port())}};
  }
  std::string HostHeader() { return "127.0.0.1:" + std::to_string(shell->port()); }
  httplib::Result Get(const std::string& path, httplib::Headers headers) {
    httplib::Client cli("127.0.0.1", shell->port());
    return cli.Get(path.c_str(), headers);
  }
  httplib::Result Post(const std::string& path, const std::string& body, httplib::Headers headers) {
    httplib::Client cli("127.0.0.1", shell->port());
    for (int i = 0; i < 50; ++i) {
      auto r = cli.Post(path.c_str(), headers, body, "application/json");
      if (r) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cli.Post(path.c_str(), headers, body, "application/json");
  }

  Bridge bridge;
  OneFile files;
  Router router{&files, [] { return static_cast<Context*>(nullptr); }};
  WindowOptions options;
  Context* context = nullptr;
  std::string announced;
  std::unique_ptr<WebShell> shell;
  std::thread server;
};

}  // namespace orvane
