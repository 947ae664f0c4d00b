// One request handler for both shells: built-in page files first, then the
// local asset route for everything else.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/context.h"

namespace orvane {

struct HttpRequest {
  std::string method = "GET";
  std::string path;  // escaped, as sent, without the query
};

struct HttpResponse {
  int status = 200;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Files built into the executable, by path relative to the page root
// ("index.html", "assets/app.js").
class BuiltinFiles {
 public:
  virtual ~BuiltinFiles() = default;
  virtual std::optional<std::string_view> Find(std::string_view path) const = 0;
};

// The prefix of every asset URL and the banner shared with the log console.
inline constexpr std::string_view kAssetPrefix = "/spine-assets/";
inline constexpr std::string_view kAssetRequestBanner = "ORVANE ASSET REQUEST: ";

// Serves one request under "/spine-assets/"; ctx may be null before start.
HttpResponse ServeAsset(const HttpRequest& request, Context* ctx);

// Decodes %XX escapes once with path-segment rules ('+' stays '+').
// Returns nothing on a malformed escape.
std::optional<std::string> PercentDecodePath(std::string_view escaped);

// Lexical clean: collapses separators, drops ".", resolves "..", "" -> ".".
std::string CleanPath(std::string_view path);

std::string ContentTypeFor(std::string_view path);

class Router {
 public:
  // contextProvider answers the App's context (null before the start callback).
  Router(const BuiltinFiles* files, std::function<Context*()> contextProvider)
      : files_(files), context_(std::move(contextProvider)) {}

  HttpResponse Handle(const HttpRequest& request) const;

 private:
  const BuiltinFiles* files_;
  std::function<Context*()> context_;
};

}  // namespace orvane
