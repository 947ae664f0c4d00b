#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <vector>

#include "router/router.h"

namespace orvane {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a regular file whole; folders and unreadable entries fail.
std::optional<std::string> ReadRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

HttpResponse Text(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers["Content-Type"] = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

}  // namespace

std::optional<std::string> PercentDecodePath(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

HttpResponse ServeAsset(const HttpRequest& request, Context* ctx) {
  const std::string& raw = request.path;
  if (raw.compare(0, kAssetPrefix.size(), kAssetPrefix) != 0) return Text(404, "404 page not found\n");
  auto decoded = PercentDecodePath(std::string_view(raw).substr(kAssetPrefix.size()));
  if (!decoded) return Text(400, "Invalid path encoding\n");

  std::string banner = std::string(kAssetRequestBanner) + *decoded;
  std::cout << banner << std::endl;
  if (ctx) ctx->Log("info", banner);

  std::string cleaned = CleanPath(*decoded);
  auto data = ReadRegularFile(cleaned);
  if (!data) {
    std::cout << "FILE NOT FOUND: " << cleaned << std::endl;
    if (ctx) ctx->Log("error", "FILE NOT FOUND: " + cleaned);
    HttpResponse r;
    r.status = 404;
    return r;
  }
  HttpResponse r;
  if (cleaned.size() >= 4 && cleaned.compare(cleaned.size() - 4, 4, ".png") == 0)
    r.headers["Content-Type"] = "image/png";
  r.body = std::move(*data);
  return r;
}

}  // namespace orvane
