#include "router/router.h"

namespace orvane {

std::string ContentTypeFor(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return std::string(type);
  }
  return "application/octet-stream";
}

HttpResponse Router::Handle(const HttpRequest& request) const {
  if (files_) {
    std::string_view p = request.path;
    if (p == "/" || p.empty()) p = "/index.html";
    if (auto data = files_->Find(p.substr(1))) {
      HttpResponse r;
      r.headers["Content-Type"] = ContentTypeFor(p);
      r.body.assign(data->data(), data->size());
      return r;
    }
  }
  return ServeAsset(request, context_ ? context_() : nullptr);
}

}  // namespace orvane
