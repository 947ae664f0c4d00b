// The export frame socket of the browser shell: who may open it, and frames
// that come whole, in pieces, unnamed or too large.
#include "shell/web/frame_socket.h"

#include <cstdint>

#include "web/web_fixture.h"

namespace orvane {
namespace {

const char* kKey = "dGhlIHNhbXBsZSBub25jZQ==";  // the example key of RFC 6455

std::string Handshake(const std::string& host, const std::string& origin, const std::string& protocols) {
  std::string h = "GET /__orvane/export/socket HTTP/1.1\r\nHost: " + host +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                  kKey + "\r\n";
  if (!origin.empty()) h += "Origin: " + origin + "\r\n";
  if (!protocols.empty()) h += "Sec-WebSocket-Protocol: " + protocols + "\r\n";
  return h + "\r\n";
}

// The answer's head, through its blank line.
std::string HeadOf(int fd) {
  std::string got;
  char c;
  while (got.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) got.push_back(c);
  return got;
}

// A frame as a page sends it: masked. `announced` overrides the length sent.
std::string ClientFrame(unsigned char op, std::string_view payload, bool fin = true,
                        uint64_t announced = UINT64_MAX) {
  const uint64_t length = announced == UINT64_MAX ? payload.size() : announced;
  std::string out;
  out.push_back(static_cast<char>((fin ? 0x80 : 0) | op));
  if (length < 126) {
    out.push_back(static_cast<char>(0x80 | length));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xff));
  }
  const unsigned char mask[4] = {0x12, 0x9a, 0x5c, 0xe1};
  out.append(reinterpret_cast<const char*>(mask), 4);
  for (size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return out;
}

struct Message {
  int op = -1;
  std::string payload;
};

// One frame from the shell (unmasked, short), or op -1 when the socket ended.
Message Next(int fd) {
  unsigned char h[2];
  if (::recv(fd, h, 2, MSG_WAITALL) != 2) return {};
  uint64_t length = h[1] & 0x7f;
  if (length >= 126) {
    unsigned char ext[8];
    const size_t n = length == 126 ? 2 : 8;
    if (::recv(fd, ext, n, MSG_WAITALL) != static_cast<ssize_t>(n)) return {};
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | ext[i];
  }
  Message m{h[0] & 0x0f, std::string(length, '\0')};
  if (length > 0 && ::recv(fd, m.payload.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length)) return {};
  return m;
}

void Send(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

TEST(FrameSocketTest, TheAcceptValueIsTheStandardOne) {
  EXPECT_EQ(WebSocketAccept(kKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST_F(WebShellTest, OnlyThisPageWithItsTokenOpensTheFrameSocket) {
  ASSERT_EQ(Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[]})", Auth())->status, 200);
  const std::string own = "http://" + HostHeader();
  const std::string token = "orvane-frames, token." + shell->token();
  struct Case {
    const char* what;
    std::string origin, protocols;
    int status;
  } cases[] = {
      {"this page with its token", own, token, 101},
      {"no token", own, "orvane-frames", 403},
      {"a wrong token", own, "orvane-frames, token." + shell->token() + "0", 403},
      {"another port of this host", "http://127.0.0.1:" + std::to_string(shell->port() + 1), token, 403},
      {"no origin", "", token, 403},
      {"not the frame protocol", own, "token." + shell->token(), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = Connect(shell->port());
    ASSERT_GE(fd, 0);
    Send(fd, Handshake(HostHeader(), c.origin, c.protocols));
    const std::string head = HeadOf(fd);
    EXPECT_EQ(std::atoi(head.c_str() + 9), c.status) << head;
    if (c.status == 101) {
      EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
      EXPECT_NE(head.find("Sec-WebSocket-Protocol: orvane-frames\r\n"), std::string::npos);
    }
    ::close(fd);
  }
}

class FrameSocketShellTest : public WebShellTest {
 protected:
  int Open() {
    EXPECT_EQ(Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[]})", Auth())->status, 200);
    int fd = Connect(shell->port());
    Send(fd, Handshake(HostHeader(), "http://" + HostHeader(), "orvane-frames, token." + shell->token()));
    EXPECT_EQ(std::atoi(HeadOf(fd).c_str() + 9), 101);
    return fd;
  }
};

// The test shell has no exports: a frame that reaches the frame route is
// answered with the route's own refusal.
TEST_F(FrameSocketShellTest, FramesReachTheFrameRouteAndAreAnsweredInOrder) {
  int fd = Open();
  const std::string pixels(300000, '\x7f');
  Send(fd, ClientFrame(1, "f/0"));
  // Pixels in two pieces, a ping between them.
  Send(fd, ClientFrame(2, std::string_view(pixels).substr(0, 100000), false));
  Send(fd, ClientFrame(9, "are you there"));
  Send(fd, ClientFrame(0, std::string_view(pixels).substr(100000)));
  Message pong = Next(fd);
  EXPECT_EQ(pong.op, 10);
  EXPECT_EQ(pong.payload, "are you there");
  Message answer = Next(fd);
  EXPECT_EQ(answer.op, 1);
  EXPECT_EQ(answer.payload, R"({"error":"no exports here"})");
  // Pixels with no name before them are refused, and the socket goes on.
  Send(fd, ClientFrame(2, "rgba"));
  EXPECT_EQ(Next(fd).payload, R"({"error":"a frame is named before its pixels"})");
  Send(fd, ClientFrame(8, std::string("\x03\xe8", 2)));
  Message bye = Next(fd);
  EXPECT_EQ(bye.op, 8);
  EXPECT_EQ(bye.payload.substr(0, 2), std::string("\x03\xe8", 2));
  ::close(fd);
}

// A frame announced past the limit closes the socket unread: part of a
// frame never reaches the encoder.
TEST_F(FrameSocketShellTest, AnOversizedFrameClosesTheSocketUnread) {
  int fd = Open();
  Send(fd, ClientFrame(1, "f/0"));
  Send(fd, ClientFrame(2, std::string(4096, 'x'), true, kMaxExportFrameBytes + 1));
  Message bye = Next(fd);
  EXPECT_EQ(bye.op, 8);
  EXPECT_EQ(bye.payload, std::string("\x03\xf1", 2) + "frame too large (limit 256 MiB)");
  ::close(fd);
  EXPECT_EQ(Post("/__orvane/call", R"({"name":"t.Echo.Back","args":[1]})", Auth())->body, R"({"result":[1]})");
}

// A page that sends unmasked frames does not speak the protocol.
TEST_F(FrameSocketShellTest, AnUnmaskedFrameIsAProtocolError) {
  int fd = Open();
  Send(fd, std::string("\x81\x03" "f/0", 5));
  Message bye = Next(fd);
  EXPECT_EQ(bye.op, 8);
  EXPECT_EQ(bye.payload.substr(0, 2), std::string("\x03\xea", 2));
  ::close(fd);
}

}  // namespace
}  // namespace orvane
