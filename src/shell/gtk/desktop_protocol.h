// The desktop web view's side of the bridge protocol, kept free of GTK so it
// can be tested on its own: messages the page posts, scripts the host
// evaluates in the page, and the escaped request path the router expects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "support/json.h"

namespace orvane::desktop {

// The page's origin; every page file and asset request arrives under it.
inline constexpr const char* kScheme = "orvane";
inline constexpr const char* kPageUri = "orvane://app/";

// The path of a request URI exactly as sent (escapes kept, so "%2F" stays
// "%2F"), without query or fragment. "orvane://app" answers "/".
inline std::string EscapedPath(std::string_view uri) {
  size_t start = 0;
  size_t colon = uri.find(':');
  size_t firstSpecial = uri.find_first_of("/?#");
  if (colon != std::string_view::npos && colon < firstSpecial) start = colon + 1;
  if (uri.substr(start, 2) == "//") {
    start = uri.find_first_of("/?#", start + 2);
    if (start == std::string_view::npos) return "/";
  }
  size_t end = uri.find_first_of("?#", start);
  std::string path(uri.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  return path;
}

// One message from window.webkit.messageHandlers.orvane.postMessage.
struct PageMessage {
  std::string kind;  // "call", "emit" or "window"
  Json id;           // call: the page's id, echoed back as is
  std::string name;  // call: method; emit: event name
  Json args = Json::array();  // call: arguments; emit: data values
  std::string op;    // window: "maximise", "minimise", "quit", "open_url", "drag"
  std::string arg;   // window: the URL of "open_url"
  std::string refused;  // set when the message broke a size or nesting limit
};

// Nothing when the text is not a message this host understands.
inline std::optional<PageMessage> ParsePageMessage(std::string_view text) {
  PageJson parsed = ParsePageJson(text);
  Json& j = parsed.value;
  if (j.is_discarded() || !j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return std::nullopt;
  PageMessage m;
  m.kind = j["kind"].get<std::string>();
  auto text_of = [&](const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
  };
  if (m.kind == "call") {
    if (!j.contains("id") || !j["id"].is_number()) return std::nullopt;
    m.id = j["id"];
    m.name = text_of("name");
    if (m.name.empty()) return std::nullopt;
    if (j.contains("args") && !j["args"].is_null()) m.args = j["args"];
  } else if (m.kind == "emit") {
    m.name = text_of("name");
    if (m.name.empty()) return std::nullopt;
    if (j.contains("data")) m.args = j["data"].is_array() ? j["data"] : Json::array({j["data"]});
  } else if (m.kind == "window") {
    m.op = text_of("op");
    m.arg = text_of("arg");
    if (m.op.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  m.refused = parsed.error;
  return m;
}

// A JSON value as a script literal. File names need not be valid UTF-8;
// a bad byte becomes U+FFFD rather than failing the whole answer.
inline std::string ScriptLiteral(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Settles the page's pending call: the result, or the error text.
inline std::string ResolveScript(const Json& id, const CallOutcome& outcome) {
  return "window.__orvane&&window.__orvane.resolve(" + ScriptLiteral(id) + "," +
         (outcome.ok ? "true," + ScriptLiteral(outcome.result) : "false," + ScriptLiteral(Json(outcome.error))) +
         ")";
}

// Hands an event to the page's listeners; data is the list of values.
inline std::string EventScript(const std::string& name, const Json& data) {
  Json list = data.is_array() ? data : Json::array({data});
  return "window.__orvane&&window.__orvane.event(" + ScriptLiteral(Json(name)) + "," + ScriptLiteral(list) + ")";
}

// "*.skel;*.json; *.png" -> {"*.skel", "*.json", "*.png"}.
inline std::vector<std::string> SplitPatterns(std::string_view patterns) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= patterns.size()) {
    size_t end = patterns.find(';', pos);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view p = patterns.substr(pos, end - pos);
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.remove_suffix(1);
    if (!p.empty()) out.emplace_back(p);
    pos = end + 1;
  }
  return out;
}

// The local paths of a drop's "text/uri-list" entries: "file:" URIs with an
// empty or "localhost" host, percent escapes decoded. Other URIs (a link
// dragged from a browser, a file on another host) and paths that decode to
// a NUL byte are left out.
inline std::vector<std::string> DroppedPaths(const std::vector<std::string>& uris) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::string> out;
  for (std::string_view uri : uris) {
    while (!uri.empty() && (uri.back() == '\r' || uri.back() == '\n' || uri.back() == ' ')) uri.remove_suffix(1);
    constexpr std::string_view kPrefix = "file://";
    if (uri.size() < kPrefix.size()) continue;
    std::string scheme(uri.substr(0, kPrefix.size()));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (scheme != kPrefix) continue;
    std::string_view rest = uri.substr(kPrefix.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    std::string_view escaped = rest.substr(slash);
    std::string path;
    bool ok = true;
    for (size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '%' && i + 2 < escaped.size() && hex(escaped[i + 1]) >= 0 && hex(escaped[i + 2]) >= 0) {
        char c = static_cast<char>(hex(escaped[i + 1]) * 16 + hex(escaped[i + 2]));
        if (c == '\0') ok = false;
        path.push_back(c);
        i += 2;
      } else {
        path.push_back(escaped[i]);
      }
    }
    if (ok && !path.empty()) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace orvane::desktop
