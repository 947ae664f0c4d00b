// The browser shell's front door. Every connection waits here, holding no
// worker, until its request head is complete; only then is it admitted to a
// lane: the call workers, a thread of its own for the event stream, or a
// refusal written at once. A client that trickles its head, or sends none,
// is closed when its short deadline passes, and waiting connections are
// capped, so no unauthenticated client can starve the calls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

namespace orvane {

// Method, target and headers of one request, as sent.
struct RequestHead {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name (case-blind), or "".
  std::string Header(std::string_view name) const;
  // The target's path, before any query, percent-decoded once.
  std::string DecodedPath() const;
};

enum class HeadState { kIncomplete, kComplete, kInvalid };

// Parses a request head from the start of `bytes`; `length` gets the head's
// size (through the blank line) when complete.
HeadState ParseRequestHead(std::string_view bytes, RequestHead& head, size_t& length);

// The head as the HTTP library gets it: every "Range" header renamed to
// `renamed` (and any header already of that name dropped), since the route
// answers ranges itself and the library would refuse some it means to ignore
// before any check ran; and no "Accept-Encoding", so answers go out as they
// are.
std::string PrepareRequestHead(std::string_view head, std::string_view renamed);

// kSocket: a WebSocket upgrade, served on a thread of its own by the
// socket handler.
enum class Lane { kRefuse, kPublic, kCall, kStream, kSocket };

struct Admission {
  Lane lane = Lane::kRefuse;
  int status = 403;        // kRefuse only
  std::string body;        // kRefuse only
};

struct GateLimits {
  size_t callWorkers = 64;
  // Connections whose head is not complete yet (the oldest goes first).
  size_t maxWaiting = 256;
  // Requests that carry no token (the page's own files) served at once.
  size_t maxPublic = 16;
  size_t maxStreams = 16;
  size_t maxSockets = 4;
  // From accepting a connection (or its previous answer) to a complete head.
  std::chrono::milliseconds headerTimeout{5000};
};

// The security headers every answer carries, the gate's own included.
const std::vector<std::pair<std::string, std::string>>& SecurityHeaders();

// Header names and tokens compared without regard to case.
bool SameName(std::string_view a, std::string_view b);

// poll() on one descriptor, retried on signals: 1 when ready (or hung up),
// 0 on timeout, -1 on error.
int PollOne(int fd, short events, int timeoutMs);

class GatedServer : public httplib::Server {
 public:
  using Admit = std::function<Admission(const RequestHead&)>;
  // Serves an admitted WebSocket upgrade on `fd` (the gate closes it after):
  // `early` holds bytes that came after the head; `stopping` turns true when
  // the server stops, and the handler returns soon after.
  using SocketHandler = std::function<void(int fd, const RequestHead& head, std::string_view early,
                                           const std::atomic<bool>& stopping)>;
  GatedServer(Admit admit, GateLimits limits, SocketHandler sockets = {});
  ~GatedServer() override;

  // Accepts on the bound socket and serves until Stop(); returns after every
  // call worker has ended. `wakeFd`, when readable, calls `onWake` (a
  // signal's self-pipe).
  bool Serve(int wakeFd = -1, std::function<void()> onWake = {});
  // Returns once every event stream and socket has ended. Streams end only
  // when their handler lets them go, so the caller closes them all first;
  // each then ends within a write timeout.
  void WaitForStreams();
  // Safe from any thread, before or during Serve.
  void Stop();
  bool serving() const { return serving_; }

  struct Conn;

 private:
  void Dispatch(std::shared_ptr<Conn> conn);
  // Serves the one request whose head is buffered; answers whether the
  // connection may carry another.
  bool ServeOne(Conn& conn, bool closeAfter);
  void GiveBack(std::shared_ptr<Conn> conn);
  void Refuse(std::shared_ptr<Conn> conn, int status, const std::string& body);

  Admit admit_;
  GateLimits limits_;
  SocketHandler sockets_;
  std::unique_ptr<httplib::ThreadPool> pool_;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> serving_{false};

  std::mutex mu_;
  std::vector<std::shared_ptr<Conn>> returned_;  // keep-alive connections back from workers
  std::condition_variable streamsCv_;
  size_t streams_ = 0;
  size_t socketsActive_ = 0;
  size_t publicActive_ = 0;
};

}  // namespace orvane
