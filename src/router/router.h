// One request handler for both shells: built-in page files first, then the
// local asset route for everything else.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/context.h"

namespace orvane {

struct HttpRequest {
  std::string method = "GET";
  std::string path;  // escaped, as sent, without the query
  // The request headers the route reads ("range", "if-range", "if-none-match",
  // "if-modified-since"), by lower-case name.
  std::map<std::string, std::string> headers;
  // A POST's body (export frames); the route that reads it takes it over
  // rather than copy megabytes.
  mutable std::string body;

  std::string Header(const std::string& lowerName) const;
};

// The request headers ServeAsset reads; shells copy these into HttpRequest.
inline constexpr std::string_view kAssetRequestHeaders[] = {"range", "if-range", "if-none-match",
                                                            "if-modified-since"};

// An open regular file and the byte span of it that a response sends. The
// shells stream from it, so memory does not grow with the file; the file is
// closed when the last holder lets go.
class FileSpan {
 public:
  FileSpan(int fd, uint64_t offset, uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
  ~FileSpan();
  FileSpan(const FileSpan&) = delete;
  FileSpan& operator=(const FileSpan&) = delete;

  uint64_t length() const { return length_; }
  // Reads up to n bytes at pos (counted from the span's start): the count
  // read, 0 at the span's end, -1 on a read error. Safe from any thread.
  long Read(uint64_t pos, char* buffer, size_t n) const;

 private:
  int fd_;
  uint64_t offset_;
  uint64_t length_;
};

struct HttpResponse {
  int status = 200;
  std::map<std::string, std::string> headers;
  std::string body;
  // When set, the body is this span of a file instead of `body`.
  std::shared_ptr<const FileSpan> file;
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

class ExportBatches;

// Where the page streams an export's frames ("<prefix><file>/<index>",
// POST, raw RGBA) and fetches a finished download ("<prefix><batch>").
inline constexpr std::string_view kExportFramePrefix = "/__orvane/export/frame/";
inline constexpr std::string_view kExportDownloadPrefix = "/__orvane/export/download/";
// The largest frame body: a side of at most 8192 pixels, 4 bytes each.
inline constexpr size_t kMaxExportFrameBytes = size_t{8192} * 8192 * 4;
// Why a frame past that limit is refused, in the words every shell uses.
inline std::string FrameTooLargeText() {
  return "frame too large (limit " + std::to_string(kMaxExportFrameBytes >> 20) + " MiB)";
}

class Router {
 public:
  // contextProvider answers the App's context (null before the start callback).
  Router(const BuiltinFiles* files, std::function<Context*()> contextProvider)
      : files_(files), context_(std::move(contextProvider)) {}

  HttpResponse Handle(const HttpRequest& request) const;
  // Serves the export routes from these batches.
  void SetExports(ExportBatches* exports) { exports_ = exports; }

 private:
  HttpResponse HandleExport(const HttpRequest& request) const;
  const BuiltinFiles* files_;
  ExportBatches* exports_ = nullptr;
  std::function<Context*()> context_;
};

}  // namespace orvane
