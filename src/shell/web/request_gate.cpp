/*
 * Runs one poll loop that owns each connection until its request head is complete, then hands it
 * to a pool worker or a detached thread. Bytes gather in Conn::buffered, are parsed and rewritten
 * there, and ConnStream replays them to the HTTP library before it reads the socket. A worker done
 * with a keep-alive request puts the connection in returned_ and writes to the wake pipe, which
 * brings it back to the loop. mu_ guards returned_ and the lane counts; a Conn has no lock,
 * because one thread at a time works on its buffer. Detached threads can outlive Serve, so
 * WaitForStreams has to return before the server is destroyed.
 */
#include "shell/web/request_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// Request line and headers together; the HTTP library allows 8 KiB each.
constexpr size_t kMaxHead = 16 * 1024;
// How long a refused connection is drained so its client reads the answer.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
// The HTTP library's own per-read and per-write limits, for admitted requests.
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Gives -1 for anything but a hex digit, so the caller can tell a broken escape from the value 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* Reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts keep bytes above 0x7f from reaching tolower as negative values, which it
           // does not accept.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int PollOne(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return r;
  // A hang-up or error counts as ready, so the caller goes on to recv or send and learns the
  // outcome there.
  return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

std::string RequestHead::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (SameName(k, name)) return v;
  return "";
}

// An escaped slash turns into a plain one, so "/a%2Fb" and "/a/b" give the same path. "%2541"
// becomes "%41", not "A".
std::string RequestHead::DecodedPath() const {
  std::string_view raw(target);
  raw = raw.substr(0, raw.find('?'));
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // For "%41" the size is 3, so i + 2 = 2 still fits; hi 4 and lo 1 make 65, which is "A". A
    // cut-off or non-hex escape falls through and keeps its percent sign.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int hi = HexValue(raw[i + 1]);
      int lo = HexValue(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(raw[i]);
  }
  return out;
}

// kIncomplete leaves head and length alone, so the loop can call again with more bytes. After
// kInvalid the head may be partly filled and must not be used.
HeadState ParseRequestHead(std::string_view bytes, RequestHead& head, size_t& length) {
  size_t end = bytes.find("\r\n\r\n");
  // Without a blank line, 16,383 bytes may still wait for more, 16,384 may not.
  if (end == std::string_view::npos) return bytes.size() >= kMaxHead ? HeadState::kInvalid : HeadState::kIncomplete;
  length = end + 4;
  // Keeps the last header's own line break, so each find below succeeds. "GET / HTTP/1.1" without
  // headers has end at 14, length 18 and a text of 16 bytes; pos then starts at 16 and the header
  // loop does not run.
  std::string_view text = bytes.substr(0, end + 2);
  size_t lineEnd = text.find("\r\n");
  std::string_view line = text.substr(0, lineEnd);
  size_t s1 = line.find(' ');
  size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
  // Demands exactly two spaces, with a non-empty method before the first and a non-empty target
  // between them.
  if (s1 == 0 || s2 == std::string_view::npos || s2 == s1 + 1 || line.find(' ', s2 + 1) != std::string_view::npos)
    return HeadState::kInvalid;
  // A kept-alive connection parses its next request into the same object, so the previous headers
  // have to go first.
  head = RequestHead{};
  head.method = std::string(line.substr(0, s1));
  head.target = std::string(line.substr(s1 + 1, s2 - s1 - 1));
  if (line.substr(s2 + 1).rfind("HTTP/1.", 0) != 0) return HeadState::kInvalid;
  size_t pos = lineEnd + 2;
  while (pos < text.size()) {
    size_t next = text.find("\r\n", pos);
    std::string_view h = text.substr(pos, next - pos);
    size_t colon = h.find(':');
    // Folded or nameless lines are not taken apart differently from the library: refused.
    if (colon == 0 || colon == std::string_view::npos || h.front() == ' ' || h.front() == '\t') return HeadState::kInvalid;
    head.headers.emplace_back(std::string(h.substr(0, colon)), std::string(Trim(h.substr(colon + 1))));
    pos = next + 2;
  }
  return HeadState::kComplete;
}

std::string PrepareRequestHead(std::string_view head, std::string_view renamed) {
  std::string out;
  out.reserve(head.size() + 64);
  size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    next = next == std::string_view::npos ? head.size() : next + 2;
    std::string_view line = head.substr(pos, next - pos);
    size_t colon = line.find(':');
    std::string_view name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
    // The request line is exempt from all three tests, since it is no header and its target may
    // hold a colon. The closing blank line has an empty name and is copied through, which needs
    // `renamed` to be non-empty.
    if (!first && SameName(name, renamed)) {
      // dropped: only the renamed client header may carry this name
    } else if (!first && SameName(name, "Accept-Encoding")) {
      // dropped: over loopback compressing only costs; the library would
      // compress every text answer at its slowest setting while the page waits
    } else if (!first && SameName(name, "Range")) {
      // The value is kept as sent: "Range: bytes=0-99" becomes "X-Orvane-Range: bytes=0-99", nine
      // bytes longer.
      out.append(renamed);
      out.append(line.substr(colon));
    } else {
      out.append(line);
    }
    first = false;
    pos = next;
  }
  return out;
}

const std::vector<std::pair<std::string, std::string>>& SecurityHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"X-Content-Type-Options", "nosniff"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Referrer-Policy", "no-referrer"},
  };
  return headers;
}

// Held by shared_ptr and passed from the loop to a lane and perhaps back. The last holder to let
// go closes the socket, so dropping a connection is just releasing its pointer.
struct GatedServer::Conn {
  int fd = -1;
  std::string buffered;  // bytes read but not yet handed to the library
  size_t offset = 0;
  // End of the wait for a head, or of the drain once `draining` is set.
  Clock::time_point deadline;
  bool draining = false;
  RequestHead head;
  size_t headLength = 0;  // of the prepared head at the start of `buffered`
  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// The library's view of an admitted connection: what the gate already read
// comes first, then the socket, with the usual per-read and per-write limits.
class ConnStream : public httplib::Stream {
 public:
  explicit ConnStream(GatedServer::Conn& c) : c_(c) {}
  bool is_readable() const override {
    // Buffered bytes count as readable without a poll: the whole request may already be here, and
    // the socket would then stay silent until the timeout.
    return c_.offset < c_.buffered.size() || PollOne(c_.fd, POLLIN, kReadTimeoutMs) > 0;
  }
  bool is_writable() const override { return PollOne(c_.fd, POLLOUT, kWriteTimeoutMs) > 0; }
  ssize_t read(char* ptr, size_t size) override {
    if (c_.offset < c_.buffered.size()) {
      size_t n = std::min(size, c_.buffered.size() - c_.offset);
      std::copy_n(c_.buffered.data() + c_.offset, n, ptr);
      c_.offset += n;
      // Resetting both lets the loop see later that no pipelined bytes are left.
      if (c_.offset == c_.buffered.size()) {
        c_.buffered.clear();
        c_.offset = 0;
      }
      return static_cast<ssize_t>(n);
    }
    if (PollOne(c_.fd, POLLIN, kReadTimeoutMs) <= 0) return -1;
    ssize_t n;
    do {
      n = ::recv(c_.fd, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
      // SIGPIPE. The count may be less than size.
      n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  void Address(bool remote, std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int r = remote ? ::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&a), &len)
                   : ::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &len);
    // On failure, or when the address is not IPv4, ip and port keep what the caller passed in.
    if (r != 0 || a.sin_family != AF_INET) return;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(a.sin_port);
  }
  GatedServer::Conn& c_;
};

}  // namespace

GatedServer::GatedServer(Admit admit, GateLimits limits, SocketHandler sockets)
    : admit_(std::move(admit)), limits_(limits), sockets_(std::move(sockets)) {
  // Non-blocking at both ends: the loop reads until the pipe is empty, and a writer that meets a
  // full pipe returns at once, losing nothing since the pipe is already readable. Without a pipe
  // Serve returns false.
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
  std::vector<std::pair<std::string, std::string>> security = SecurityHeaders();
  set_default_headers(httplib::Headers(security.begin(), security.end()));
}

GatedServer::~GatedServer() {
  Stop();
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

void GatedServer::Stop() {
  // Set before the byte is written, so the woken loop finds it true. It is not cleared again, so a
  // stopped server does not serve a second time.
  stopping_ = true;
  if (wakePipe_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &b, 1);
  }
}

void GatedServer::GiveBack(std::shared_ptr<Conn> conn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;  // closed with the connection object
    returned_.push_back(std::move(conn));
  }
  // Written after the push: if the loop has swapped returned_ but not yet polled, the byte makes
  // that poll return at once and the next pass picks the connection up.
  char b = 0;
  [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &b, 1);
}

bool GatedServer::ServeOne(Conn& conn, bool closeAfter) {
  ConnStream stream(conn);
  bool closed = false;
  bool ok = process_request(stream, closeAfter, closed, nullptr);
  return ok && !closed && !closeAfter;
}

void GatedServer::Refuse(std::shared_ptr<Conn> conn, int status, const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n";
  for (const auto& [k, v] : SecurityHeaders()) out += k + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // Small enough for any socket buffer: the gate never waits on a client.
  [[maybe_unused]] ssize_t n = ::send(conn->fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(conn->fd, SHUT_WR);
  // Read what the client still sends for a moment, so that closing with unread
  // bytes does not reset the connection before the answer is read.
  conn->draining = true;
  // Replaces the head deadline. Bytes read while draining do not extend it, so a client that keeps
  // sending is still cut off.
  conn->deadline = Clock::now() + kDrainTime;
  conn->buffered.clear();
  conn->offset = 0;
}

// Runs on the loop thread, as Refuse does. Once a lane has the connection, the loop must leave its
// buffer alone until GiveBack returns it.
void GatedServer::Dispatch(std::shared_ptr<Conn> conn) {
  Admission a = admit_(conn->head);
  if (a.lane == Lane::kRefuse) return Refuse(conn, a.status, a.body);
  // One of `max` places counted in `count`, if any is free.
  auto reserve = [this](size_t& count, size_t max) {
    // Test and increment share one lock, because lanes count down on their own threads. A place is
    // taken before the work is queued, so with the defaults at most 16 public requests are queued
    // or running beside 64 workers.
    std::lock_guard<std::mutex> lock(mu_);
    if (count >= max) return false;
    ++count;
    return true;
  };
  if (a.lane == Lane::kStream) {
    if (!reserve(streams_, limits_.maxStreams)) return Refuse(conn, 503, "too many event streams\n");
    // Long-lived by design: a thread of its own, never a call worker.
    std::thread([this, conn] {
      ServeOne(*conn, true);
      std::lock_guard<std::mutex> lock(mu_);
      --streams_;
      // Notified under the lock, so WaitForStreams cannot return while the condition variable is
      // still in use here.
      streamsCv_.notify_all();
    }).detach();
    return;
  }
  if (a.lane == Lane::kSocket) {
    if (!sockets_) return Refuse(conn, 400, "no sockets here\n");
    if (!reserve(socketsActive_, limits_.maxSockets)) return Refuse(conn, 503, "too many sockets\n");
    std::thread([this, conn] {
      // A view into the connection's buffer, kept alive by the captured pointer while the handler
      // runs.
      std::string_view early(conn->buffered);
      sockets_(conn->fd, conn->head, early.substr(std::min(conn->headLength, early.size())), stopping_);
      std::lock_guard<std::mutex> lock(mu_);
      --socketsActive_;
      streamsCv_.notify_all();
    }).detach();
    return;
  }
  if (a.lane == Lane::kPublic) {
    if (!reserve(publicActive_, limits_.maxPublic)) return Refuse(conn, 503, "busy, try again\n");
    // One answer, then the connection closes: without the token it does not
    // stay to hold a worker.
    pool_->enqueue([this, conn] {
      ServeOne(*conn, true);
      std::lock_guard<std::mutex> lock(mu_);
      --publicActive_;
    });
    return;
  }
  pool_->enqueue([this, conn] {
    // The worker keeps the connection for one request only; between requests it waits in the loop,
    // so an idle keep-alive client holds no worker.
    if (ServeOne(*conn, false)) GiveBack(conn);
  });
}

bool GatedServer::Serve(int wakeFd, std::function<void()> onWake) {
  const int listener = svr_sock_;
  if (listener < 0 || wakePipe_[0] < 0) return false;
  pool_ = std::make_unique<httplib::ThreadPool>(limits_.callWorkers);
  serving_ = true;
  std::vector<std::shared_ptr<Conn>> waiting;
  const std::string renamedRange = "X-Orvane-Range";

  // A connection whose buffered bytes hold a complete head goes on; one with
  // a broken or oversized head is refused. Answers whether it still waits.
  auto advance = [&](const std::shared_ptr<Conn>& c) {
    std::string_view pending(c->buffered.data() + c->offset, c->buffered.size() - c->offset);
    size_t length = 0;
    HeadState st = ParseRequestHead(pending, c->head, length);
    if (st == HeadState::kIncomplete) return true;
    if (st == HeadState::kInvalid) {
      Refuse(c, pending.size() >= kMaxHead ? 431 : 400, "bad request\n");
      return true;  // draining
    }
    // c->head was parsed from the bytes as sent, so admission sees the original header names,
    // while the library reads this rewritten copy.
    std::string head = PrepareRequestHead(pending.substr(0, length), renamedRange);
    c->buffered = head + std::string(pending.substr(length));
    // Measured after the rewrite: a 300-byte head with one Range header and no Accept-Encoding
    // grows to 309, and a socket's early bytes start there.
    c->headLength = head.size();
    c->offset = 0;
    Dispatch(c);
    // Only Refuse sets draining, and on this thread, so this read does not race with a worker that
    // already has the connection. A refused one stays in the loop, an admitted one leaves it.
    return c->draining;
  };

  while (!stopping_) {
    std::vector<std::shared_ptr<Conn>> back;
    {
      std::lock_guard<std::mutex> lock(mu_);
      back.swap(returned_);
    }
    for (auto& c : back) {
      // Set before advance, which may refuse the request and put the shorter drain deadline in its
      // place.
      c->deadline = Clock::now() + limits_.headerTimeout;
      // A pipelined request may have come with the previous one.
      if (c->offset < c->buffered.size() && !advance(c)) continue;
      waiting.push_back(std::move(c));
    }

    // Slots 0 to 2 are fixed and waiting[i] sits at i + 3, so `waiting` must not change between
    // here and the loop that reads the results.
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    fds.push_back({wakePipe_[0], POLLIN, 0});
    // poll skips a negative descriptor, so the default of -1 still fills its slot and needs no
    // special case.
    fds.push_back({wakeFd, POLLIN, 0});
    for (auto& c : waiting) fds.push_back({c->fd, POLLIN, 0});
    // Deadlines are checked once a pass, so a silent client with a 5000 ms limit is closed by
    // about 5250 ms.
    int timeout = 250;
    int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) break;
    if (stopping_) break;
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (::read(wakePipe_[0], buf, sizeof buf) > 0) {
      }
    }
    if (wakeFd >= 0 && (fds[2].revents & POLLIN)) {
      char buf[64];
      // Ends only when read finds nothing more, so wakeFd has to be non-blocking.
      while (::read(wakeFd, buf, sizeof buf) > 0) {
      }
      if (onWake) onWake();
    }
    // Heads that came in, or ended.
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Conn>> still;
    for (size_t i = 0; i < waiting.size(); ++i) {
      auto& c = waiting[i];
      short ev = fds[i + 3].revents;
      bool keep = true;
      if (ev) {
        char buf[4096];
        if (c->draining) {
          ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
          keep = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
        } else {
          // Caps an unfinished head at 16 KiB: with 15,000 bytes pending, room is 1,384, not
          // 4,096. It does not reach 0 here, because advance has refused a head of that size.
          size_t room = kMaxHead - std::min(kMaxHead, c->buffered.size() - c->offset);
          ssize_t n = ::recv(c->fd, buf, std::min(room, sizeof buf), MSG_DONTWAIT);
          if (n > 0) {
            c->buffered.append(buf, static_cast<size_t>(n));
            keep = advance(c);
          } else {
            keep = n < 0 && (errno == EAGAIN || errno == EINTR);
          }
        }
      }
      if (keep && now >= c->deadline) {
        // A started head is answered, and Refuse moves the deadline on, so the connection stays to
        // drain. One that sent nothing, or has drained long enough, is closed without an answer.
        if (!c->draining && c->offset < c->buffered.size()) {
          Refuse(c, 408, "request head too slow\n");
        } else {
          keep = false;
        }
      }
      if (keep) still.push_back(c);
    }
    waiting.swap(still);
    // New connections; past the cap the longest-waiting one gives way.
    if (fds[0].revents & POLLIN) {
      // At most 64 a pass, so a burst of new clients cannot hold off those already waiting.
      for (int k = 0; k < 64; ++k) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_shared<Conn>();
        c->fd = fd;
        c->deadline = Clock::now() + limits_.headerTimeout;
        if (waiting.size() >= limits_.maxWaiting) {
          // Answered ones, still draining, go before any that waits for its head.
          auto drained = std::find_if(waiting.begin(), waiting.end(), [](const auto& w) { return w->draining; });
          // Connections are appended as they arrive or return, so the front one has waited
          // longest.
          waiting.erase(drained != waiting.end() ? drained : waiting.begin());
        }
        waiting.push_back(std::move(c));
        // Asks whether another client is pending before the next accept4, which on a blocking
        // listener would stall the whole gate.
        pollfd more{listener, POLLIN, 0};
        if (::poll(&more, 1, 0) <= 0) break;
      }
    }
  }

  serving_ = false;
  waiting.clear();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set here too for the case that poll failed. A worker finishing later then drops its
    // connection in GiveBack instead of adding it to a list no loop reads.
    stopping_ = true;
    returned_.clear();
  }
  socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
  // The listener is closed by now, so no new client gets in while running requests finish.
  pool_->shutdown();
  return true;
}

void GatedServer::WaitForStreams() {
  std::unique_lock<std::mutex> lock(mu_);
  // Pool requests are not counted here, as Serve has already ended their workers. Call this after
  // Serve, when no new stream can be admitted.
  streamsCv_.wait(lock, [&] { return streams_ == 0 && socketsActive_ == 0; });
}

}  // namespace orvane
