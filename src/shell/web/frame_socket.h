// The browser shell's export frame socket: a WebSocket over which the page
// sends an export's raw frames. A frame posted over HTTP passed through the
// browser's blob store or its request copies and cost about 70 ms of CPU per
// 4 MB; sent as a socket message it costs about a third of that.
//
// Each frame is a text message naming it ("<file>/<index>", as the frame
// route's path ends) and a binary message with its pixels. Every binary
// message is answered, in order, with a text message: the frame route's own
// JSON answer ({"result":null} or {"error":"..."}).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "router/router.h"
#include "shell/web/request_gate.h"

namespace orvane {

inline constexpr std::string_view kExportSocketPath = "/__orvane/export/socket";
// The subprotocol the page asks for and the shell answers with; the page's
// token travels beside it as "token.<token>", the one header a page may set
// on a WebSocket handshake.
inline constexpr std::string_view kExportSocketProtocol = "orvane-frames";
inline constexpr std::string_view kExportSocketTokenPrefix = "token.";

// The token a handshake carries in its Sec-WebSocket-Protocol list, or "".
std::string SocketToken(std::string_view protocols);

// The Sec-WebSocket-Accept value for a handshake's key.
std::string WebSocketAccept(std::string_view key);

// Answers the upgrade in `head` on `fd` (already admitted) and serves frames
// until the page closes the socket, it breaks or stays silent too long, or
// `stopping` turns true. `early` holds bytes read past the head. Each frame
// goes to `handle` as a POST to the frame route.
void ServeFrameSocket(int fd, const RequestHead& head, std::string_view early, const std::atomic<bool>& stopping,
                      const std::function<HttpResponse(const HttpRequest&)>& handle);

}  // namespace orvane
