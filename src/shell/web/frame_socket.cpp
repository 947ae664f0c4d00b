/*
 * Serves a WebSocket on an already accepted connection, over which a page sends export frames to
 * the router's handler. After the HTTP handshake, one loop reads messages through a buffered
 * reader, undoes their masking and joins fragments. A text message names a frame, the binary
 * message after it carries the pixels, and the pair becomes a POST whose response body goes back
 * as text. Reads and writes wait in short polls, so a raised stop flag ends the socket soon.
 */
#include "shell/web/frame_socket.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/base64.h"

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// A page that sends nothing for this long has gone; its socket closes. A
// page that went away closes it at once; a hidden tab's timers may wake only
// once a minute, and its export must still go on.
constexpr auto kSilence = std::chrono::minutes(5);
// How often a waiting socket looks whether the shell is stopping.
constexpr int kPollMs = 250;
// Limit for one whole WriteAll call, however many sends it takes, not for each send.
constexpr auto kWriteTime = std::chrono::seconds(5);
// A frame's name ("<file>/<index>") is short; nothing else comes as text.
constexpr size_t kMaxTextBytes = 4096;

// The low four bits of a message frame's first byte. Values from kClose up are control frames,
// which the loop tests with a single comparison.
enum Opcode : unsigned char { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// Close codes (RFC 6455, 7.4.1).
constexpr uint16_t kProtocolError = 1002;
constexpr uint16_t kTooBig = 1009;

// The items of a comma-separated header value, blanks trimmed, in order.
std::vector<std::string_view> Items(std::string_view list) {
  // The views point into list, so its text must outlive them. "a,,b" gives an empty middle item,
  // while "a," gives only "a", because the loop ends once nothing is left.
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view part = list.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    out.push_back(part);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

bool HasItem(std::string_view list, std::string_view item) {
  for (std::string_view part : Items(list))
    if (SameName(part, item)) return true;
  return false;
}

// Returns true only when all bytes are sent; false on stopping, timeout or a send error, perhaps
// with part already out, so the caller must then drop the connection.
bool WriteAll(int fd, const char* data, size_t size, const std::atomic<bool>& stopping) {
  const auto giveUp = Clock::now() + kWriteTime;
  while (size > 0) {
    if (stopping || Clock::now() > giveUp) return false;
    if (PollOne(fd, POLLOUT, kPollMs) <= 0) continue;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
    // process. MSG_DONTWAIT keeps a large send from blocking past the stop and time checks; it may
    // take only part of the data.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One unfragmented message from the shell (never masked).
std::string MessageOf(Opcode op, std::string_view payload) {
  std::string out;
  // The high bit marks the final frame, so a text message starts with 0x81. A size up to 125 fits
  // the second byte; 300 is written as 126, 1, 44, high byte first.
  out.push_back(static_cast<char>(0x80 | op));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xffff) {
    out.push_back(126);
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xff));
  } else {
    out.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((uint64_t{payload.size()} >> shift) & 0xff));
  }
  out.append(payload);
  return out;
}

std::string CloseOf(uint16_t code, std::string_view why) {
  // The code goes high byte first: 1009 becomes 0x03 0xF1. The reason is cut at 123 bytes because
  // a control payload may hold 125 and the code takes two.
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  payload.append(why.substr(0, 123));
  return MessageOf(kClose, payload);
}

// Frames from the page are masked with a 4-byte key, each frame from its
// first byte; undone eight bytes at a time.
void Unmask(char* data, size_t size, const unsigned char key[4]) {
  unsigned char k[8];
  // The key stands twice in k, so one XOR covers eight bytes in either byte order. For 11 bytes,
  // the wide loop does 0 to 7 and the tail uses k[0] to k[2].
  for (int i = 0; i < 8; ++i) k[i] = key[i % 4];
  uint64_t wide;
  std::memcpy(&wide, k, 8);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    std::memcpy(&v, data + i, 8);
    v ^= wide;
    std::memcpy(data + i, &v, 8);
  }
  for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ k[i % 8]);
}

// Reads exact byte counts: first what came with the head, then the socket,
// megabytes straight into their place.
class Reader {
 public:
  Reader(int fd, std::string_view early, const std::atomic<bool>& stopping)
      : fd_(fd), early_(early), stopping_(stopping) {}

  // Fills size bytes or returns false, leaving into partly written. The silence clock restarts
  // whenever bytes arrive, so a slow but moving frame isn't cut off.
  bool Read(char* into, size_t size) {
    const size_t taken = std::min(size, early_.size());
    std::memcpy(into, early_.data(), taken);
    early_.remove_prefix(taken);
    into += taken;
    size -= taken;
    auto heard = Clock::now();
    while (size > 0) {
      if (stopping_) return false;
      int ready = PollOne(fd_, POLLIN, kPollMs);
      if (ready < 0) return false;
      if (ready == 0) {
        if (Clock::now() - heard > kSilence) return false;
        continue;
      }
      ssize_t n = ::recv(fd_, into, size, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      into += n;
      size -= static_cast<size_t>(n);
      heard = Clock::now();
    }
    return true;
  }

 private:
  int fd_;
  std::string_view early_;
  const std::atomic<bool>& stopping_;
};

}  // namespace

// The token is what follows the prefix in the first matching item of the protocol list; empty when
// no item matches.
std::string SocketToken(std::string_view protocols) {
  for (std::string_view part : Items(protocols))
    if (part.substr(0, kExportSocketTokenPrefix.size()) == kExportSocketTokenPrefix)
      return std::string(part.substr(kExportSocketTokenPrefix.size()));
  return "";
}

std::string WebSocketAccept(std::string_view key) {
  // RFC 6455 fixes this suffix. The key is hashed as the text it came in, not decoded first, and
  // the 20 raw digest bytes become 28 base64 characters.
  const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
  return EncodeBase64(std::string(reinterpret_cast<const char*>(digest), size));
}

// Blocks the calling thread until the conversation ends and leaves fd open for the caller. The
// text behind early must stay alive throughout.
void ServeFrameSocket(int fd, const RequestHead& head, std::string_view early, const std::atomic<bool>& stopping,
                      const std::function<HttpResponse(const HttpRequest&)>& handle) {
  const std::string key = head.Header("Sec-WebSocket-Key");
  if (!SameName(head.Header("Upgrade"), "websocket") || !HasItem(head.Header("Connection"), "upgrade") ||
      head.Header("Sec-WebSocket-Version") != "13" || key.empty() ||
      !HasItem(head.Header("Sec-WebSocket-Protocol"), kExportSocketProtocol)) {
    const std::string body = "a WebSocket handshake for \"" + std::string(kExportSocketProtocol) + "\" is expected\n";
    std::string refusal = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n";
    for (const auto& [k, v] : SecurityHeaders()) refusal += k + ": " + v + "\r\n";
    refusal += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    WriteAll(fd, refusal.data(), refusal.size(), stopping);
    return;
  }
  // Only the agreed protocol's name is echoed, not the token item offered beside it.
  const std::string accept = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " + WebSocketAccept(key) + "\r\nSec-WebSocket-Protocol: " +
                             std::string(kExportSocketProtocol) + "\r\n\r\n";
  if (!WriteAll(fd, accept.data(), accept.size(), stopping)) return;

  Reader in(fd, early, stopping);
  auto close = [&](uint16_t code, std::string_view why) {
    const std::string bye = CloseOf(code, why);
    WriteAll(fd, bye.data(), bye.size(), stopping);
  };
  // The message being put together (one frame's pixels, reused for the
  // next), its kind, and the name the last text message gave.
  std::string message;
  // Continuation frames carry opcode 0, so the kind must be remembered from the message's first
  // frame.
  Opcode kind = kBinary;
  bool inMessage = false;
  std::string target;
  const std::string tooLarge = FrameTooLargeText();
  for (;;) {
    unsigned char h[2];
    if (!in.Read(reinterpret_cast<char*>(h), 2)) return;
    const bool fin = h[0] & 0x80;
    const auto op = static_cast<Opcode>(h[0] & 0x0f);
    uint64_t length = h[1] & 0x7f;
    if (h[0] & 0x70) return close(kProtocolError, "no extensions were agreed");
    if (!(h[1] & 0x80)) return close(kProtocolError, "frames from the page are masked");
    if (length >= 126) {
      unsigned char ext[8];
      const size_t n = length == 126 ? 2 : 8;
      if (!in.Read(reinterpret_cast<char*>(ext), n)) return;
      length = 0;
      // Extended lengths come high byte first: 0x01 0x2C gives 300.
      for (size_t i = 0; i < n; ++i) length = (length << 8) | ext[i];
    }
    unsigned char mask[4];
    if (!in.Read(reinterpret_cast<char*>(mask), 4)) return;

    // Control frames may come between the fragments of a message, so they use their own buffer and
    // leave message and inMessage alone. The 125 limit also keeps the read inside payload.
    if (op >= kClose) {
      if (!fin || length > 125) return close(kProtocolError, "control frames are short and whole");
      char payload[125];
      if (!in.Read(payload, length)) return;
      Unmask(payload, length, mask);
      // Echoes the page's close code, or 1000 when it gave none.
      if (op == kClose) return close(length >= 2 ? static_cast<uint16_t>((uint8_t(payload[0]) << 8) | uint8_t(payload[1])) : 1000, "");
      if (op == kPing) {
        const std::string pong = MessageOf(kPong, std::string_view(payload, length));
        if (!WriteAll(fd, pong.data(), pong.size(), stopping)) return;
      }
      continue;
    }
    if (op == kText || op == kBinary) {
      if (inMessage) return close(kProtocolError, "a message began inside another");
      kind = op;
      message.clear();
    } else if (op != kContinuation || !inMessage) {
      return close(kProtocolError, "unknown frame");
    }
    // The limit covers the whole message, not one fragment: with 4000 bytes of text held, 96 more
    // fit. Subtracting can't go below zero, as accepted fragments stay within the limit, whereas
    // adding a huge 64-bit length could wrap.
    const size_t limit = kind == kText ? kMaxTextBytes : kMaxExportFrameBytes;
    // Refused unread: part of a frame never reaches the encoder.
    if (length > limit - message.size()) return close(kTooBig, kind == kText ? "name too long" : tooLarge);
    const size_t start = message.size();
    message.resize(start + length);
    if (!in.Read(message.data() + start, length)) return;
    // Starts at this fragment's first byte, since each fragment has its own key.
    Unmask(message.data() + start, length, mask);
    inMessage = !fin;
    if (inMessage) continue;
    if (kind == kText) {
      target = message;
      continue;
    }
    HttpResponse out;
    if (target.empty()) {
      out.body = R"({"error":"a frame is named before its pixels"})";
    } else {
      HttpRequest request;
      request.method = "POST";
      request.path = std::string(kExportFramePrefix) + target;
      // Swapping hands over the pixels without a copy.
      request.body.swap(message);
      out = handle(request);
      // The buffer (or the one the encoder gave back) serves the next frame.
      message.swap(request.body);
    }
    // A name serves one binary message; the next needs its own. Only the response body is sent, so
    // the page doesn't see the status.
    target.clear();
    const std::string answer = MessageOf(kText, out.body);
    if (!WriteAll(fd, answer.data(), answer.size(), stopping)) return;
  }
}

}  // namespace orvane
