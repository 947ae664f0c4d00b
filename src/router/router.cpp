/*
 * Turns one request into one response by trying routes in a fixed order: the export prefixes, then
 * the built-in files, then ServeAsset. Small answers travel in the response body, while a finished
 * export is handed over as an open FileSpan for the shell to stream.
 */
#include "router/router.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/export_batches.h"
#include "support/json.h"

namespace orvane {

namespace {

HttpResponse JsonAnswer(int status, const Json& body) {
  HttpResponse r;
  r.status = status;
  r.headers["Content-Type"] = "application/json";
  r.headers["Cache-Control"] = "no-store";
  // The replace handler turns bytes that are not valid UTF-8 into U+FFFD; the strict default would
  // throw from dump.
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

}  // namespace

HttpResponse Router::HandleExport(const HttpRequest& request) const {
  std::string_view p = request.path;
  if (!exports_) return JsonAnswer(404, {{"error", "no exports here"}});
  if (p.substr(0, kExportFramePrefix.size()) == kExportFramePrefix) {
    if (request.method != "POST") return JsonAnswer(405, {{"error", "frames are posted"}});
    std::string_view rest = p.substr(kExportFramePrefix.size());
    const size_t slash = rest.find('/');
    int64_t index = -1;
    // The length test counts the slash too, so at most nine digits pass and stoll cannot overflow.
    // For "a/12" the slash is at 1 and the size is 4, so 3 <= 10 and the index is 12. A second
    // slash fails the digit test and leaves -1.
    if (slash != std::string_view::npos && slash + 1 < rest.size() && rest.size() - slash <= 10 &&
        rest.substr(slash + 1).find_first_not_of("0123456789") == std::string_view::npos)
      index = std::stoll(std::string(rest.substr(slash + 1)));
    if (index < 0) return JsonAnswer(400, {{"error", "a frame is posted to <file>/<index>"}});
    Status st = exports_->AddFrame(std::string(rest.substr(0, slash)), index, request.body);
    if (!st.ok()) return JsonAnswer(400, {{"error", st.error().message()}});
    return JsonAnswer(200, {{"result", nullptr}});
  }
  if (request.method != "GET" && request.method != "HEAD") return JsonAnswer(405, {{"error", "downloads are fetched"}});
  // Handle sends only the two export prefixes here, so a path that is not a frame is long enough
  // for this substr, which would throw past the end.
  auto found = exports_->Download(std::string(p.substr(kExportDownloadPrefix.size())));
  if (!found.ok()) return JsonAnswer(404, {{"error", found.error().message()}});
  int fd = ::open(found->first.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // No FileSpan owns the descriptor yet, so a failed fstat has to close it by hand.
    if (fd >= 0) ::close(fd);
    return JsonAnswer(404, {{"error", "the download is gone"}});
  }
  HttpResponse r;
  r.headers["Content-Type"] = "application/octet-stream";
  r.headers["Cache-Control"] = "no-store";
  r.file = std::make_shared<const FileSpan>(fd, 0, static_cast<uint64_t>(st.st_size));
  return r;
}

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
  if (request.path.compare(0, kExportFramePrefix.size(), kExportFramePrefix) == 0 ||
      request.path.compare(0, kExportDownloadPrefix.size(), kExportDownloadPrefix) == 0)
    return HandleExport(request);
  if (files_) {
    std::string_view p = request.path;
    // Both spellings of the root become the index page, which also guarantees a first character
    // for substr(1) to drop.
    if (p == "/" || p.empty()) p = "/index.html";
    if (auto data = files_->Find(p.substr(1))) {
      HttpResponse r;
      r.headers["Content-Type"] = ContentTypeFor(p);
      r.body.assign(data->data(), data->size());
      return r;
    }
  }
  // The provider is asked on each request that gets this far, so a context that appears later is
  // picked up.
  return ServeAsset(request, context_ ? context_() : nullptr);
}

}  // namespace orvane
