// The asset route on a 200 MiB file next to a plain read of the same file
// from the page cache and next to a bare loopback server that sends the file
// with sendfile: throughput (x_page_cache is the route's share of the plain
// read's speed, the goal at least 0.5; x_sendfile its share of the bare
// server's, the goal at least 0.7) and the peak memory the server grows by
// (the goal is at most 64 MiB, also with four at once).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <gio/gio.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "common/memory.h"
#include "router/span_stream.h"
#include "shell/web/web_shell.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr uint64_t kSize = 200ull << 20;

fs::path gBigFile;

// Real bytes (not a sparse file); the first plain read puts them in the page cache.
const fs::path& BigFile() {
  if (gBigFile.empty()) {
    fs::path p = fs::temp_directory_path() / ("orvane-bench-route-" + std::to_string(::getpid()) + ".skel");
    std::ofstream out(p, std::ios::binary);
    std::mt19937_64 rng(7);
    std::vector<uint64_t> block(1 << 17);
    for (uint64_t written = 0; written < kSize; written += block.size() * 8) {
      for (auto& v : block) v = rng();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    out.close();
    gBigFile = p;
    std::atexit([] { fs::remove(gBigFile); });
  }
  return gBigFile;
}

uint64_t PlainRead() {
  int fd = ::open(BigFile().c_str(), O_RDONLY);
  std::vector<char> buf(256 * 1024);
  uint64_t total = 0;
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += static_cast<uint64_t>(n);
  ::close(fd);
  return total;
}

// Seconds of a plain read of the whole file, the median of five taken just
// before the benchmark that compares with it (the machine's load drifts).
double PlainReadSeconds() {
  PlainRead();
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    PlainRead();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[2];
}

void BM_PageCacheRead(benchmark::State& state) {
  PlainRead();  // made and cached before timing
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_PageCacheRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain HTTP/1.1 GET read with a large buffer, as a browser reads: the
// figure is the server's, not a small-buffered client's.
uint64_t FetchBigFile(int port, const std::string& token) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(sock);
    return 0;
  }
  std::string request = "GET /spine-assets/" + BigFile().string() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(port) + "\r\nX-Orvane-Token: " + token +
                        "\r\nConnection: close\r\n\r\n";
  ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  std::vector<char> buf(1 << 20);
  uint64_t received = 0;
  size_t headerEnd = std::string::npos;
  std::string head;
  for (ssize_t n; (n = ::recv(sock, buf.data(), buf.size(), 0)) > 0;) {
    if (headerEnd == std::string::npos) {
      head.append(buf.data(), static_cast<size_t>(n));
      headerEnd = head.find("\r\n\r\n");
      if (headerEnd != std::string::npos) received = head.size() - headerEnd - 4;
    } else {
      received += static_cast<uint64_t>(n);
    }
  }
  ::close(sock);
  return received;
}

struct OneServer {
  struct NoFiles : BuiltinFiles {
    std::optional<std::string_view> Find(std::string_view) const override { return std::nullopt; }
  } files;
  Bridge bridge;
  Router router{&files, [] { return static_cast<Context*>(nullptr); }};
  WindowOptions options;
  std::unique_ptr<WebShell> shell;
  std::thread thread;

  OneServer() {
    options.router = &router;
    options.bridge = &bridge;
    WebShellConfig config;
    std::promise<void> ready;
    config.announce = [&](const std::string&) { ready.set_value(); };
    shell = std::make_unique<WebShell>(config);
    thread = std::thread([this] { shell->Run(options); });
    ready.get_future().wait();
  }
  ~OneServer() {
    shell->Stop();
    thread.join();
  }
  uint64_t Fetch() { return FetchBigFile(shell->port(), shell->token()); }
};

// A bare loopback server: every connection gets the big file's bytes by
// sendfile after a minimal header, whatever it asked. The ceiling of what a
// server on this machine can send.
struct BareSendfileServer {
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::vector<std::thread> connections;

  BareSendfileServer() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    acceptor = std::thread([this] {
      for (;;) {
        int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0 || stopping) {
          if (sock >= 0) ::close(sock);
          return;
        }
        connections.emplace_back([sock] { Serve(sock); });
      }
    });
  }
  ~BareSendfileServer() {
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    acceptor.join();
    for (auto& t : connections) t.join();
  }
  static void Serve(int sock) {
    std::string head;
    char buf[4096];
    for (ssize_t n; head.find("\r\n\r\n") == std::string::npos && (n = ::recv(sock, buf, sizeof buf, 0)) > 0;)
      head.append(buf, static_cast<size_t>(n));
    int fd = ::open(BigFile().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
    ::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL);
    off_t offset = 0;
    while (offset < st.st_size && ::sendfile(sock, fd, &offset, static_cast<size_t>(st.st_size - offset)) > 0) {
    }
    ::close(fd);
    ::close(sock);
  }
  uint64_t Fetch() { return FetchBigFile(port, ""); }
};

// Seconds the bare server takes to send the whole file, the median of three
// taken just before the benchmark that compares with it.
double BareSendfileSeconds() {
  BareSendfileServer bare;
  bare.Fetch();
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (bare.Fetch() != kSize) return 0;
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

// Arg: requests in parallel.
void BM_BrowserShellRoute(benchmark::State& state) {
  const int parallel = static_cast<int>(state.range(0));
  OneServer server;
  server.Fetch();
  double plain = PlainReadSeconds();
  double bare = BareSendfileSeconds();
  long before = testing::ResidentKiB();
  testing::ResetPeakResident();
  for (auto _ : state) {
    std::vector<std::future<uint64_t>> runs;
    for (int i = 0; i < parallel; ++i) runs.push_back(std::async(std::launch::async, [&] { return server.Fetch(); }));
    for (auto& r : runs)
      if (r.get() != kSize) state.SkipWithError("short body");
  }
  const uint64_t bytes = state.iterations() * kSize * static_cast<uint64_t>(parallel);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["peak_growth_MiB"] = static_cast<double>(testing::PeakResidentKiB() - before) / 1024.0;
  state.counters["x_page_cache"] = benchmark::Counter(
      static_cast<double>(bytes) / static_cast<double>(kSize) * plain, benchmark::Counter::kIsRate);
  state.counters["x_sendfile"] = benchmark::Counter(
      static_cast<double>(bytes) / static_cast<double>(kSize) * bare, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BrowserShellRoute)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The desktop scheme's part: WebKit reads the route's answer through this stream.
void BM_DesktopSpanStream(benchmark::State& state) {
  double plain = PlainReadSeconds();
  HttpRequest request;
  request.path = "/spine-assets/" + BigFile().string();
  std::vector<char> buf(64 * 1024);
  long before = testing::ResidentKiB();
  testing::ResetPeakResident();
  for (auto _ : state) {
    HttpResponse out = ServeAsset(request, nullptr);
    GInputStream* stream = NewSpanStream(out.file);
    uint64_t total = 0;
    for (gssize n; (n = g_input_stream_read(stream, buf.data(), buf.size(), nullptr, nullptr)) > 0;)
      total += static_cast<uint64_t>(n);
    g_object_unref(stream);
    if (total != kSize) state.SkipWithError("short body");
  }
  const uint64_t bytes = state.iterations() * kSize;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["peak_growth_MiB"] = static_cast<double>(testing::PeakResidentKiB() - before) / 1024.0;
  state.counters["x_page_cache"] = benchmark::Counter(
      static_cast<double>(bytes) / static_cast<double>(kSize) * plain, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DesktopSpanStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
