/*
 * Answers requests for files on disk. ServeAsset strips the route prefix, decodes and cleans the
 * path and opens the file, then picks between 304, 416, a partial and a whole answer from the
 * request headers. Size and validators come from the fstat of the opened descriptor, so they
 * belong to the file the body is read from. The body is not loaded here: a FileSpan takes over the
 * descriptor, reads its slice on demand and closes it at the end.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <vector>

#include "router/router.h"
#include "support/text.h"

namespace orvane {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Opens a regular file for reading. Anything else (folder, FIFO, device,
// socket) fails at once: the type is checked before opening, and the open is
// non-blocking so a FIFO swapped in meanwhile cannot hold the worker.
std::optional<std::pair<int, struct stat>> OpenRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The path may have changed since stat, so the type is checked again on the descriptor, and st
  // now describes the file that was really opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return std::make_pair(fd, st);
}

// Both tables follow struct tm, where tm_wday 0 is Sunday and tm_mon 0 is January. ParseHttpDate
// also searches kMonths to get the month number back.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// IMF-fixdate, spelled out by hand: strftime follows the process locale,
// which the desktop shell sets from the user's.
std::string HttpDate(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Reads the form HttpDate writes: "Thu, 01 Jan 1970 00:01:40 GMT" gives 100. The weekday is read
// but not compared with the date. The older HTTP date forms give nullopt, which NotModified treats
// as no condition.
std::optional<time_t> ParseHttpDate(const std::string& text) {
  char day[4] = {}, month[4] = {};
  int d = 0, y = 0, h = 0, mi = 0, sec = 0;
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", day, &d, month, &y, &h, &mi, &sec) != 7)
    return std::nullopt;
  int m = 0;
  while (m < 12 && std::string_view(kMonths[m]) != month) ++m;
  if (m == 12) return std::nullopt;
  struct tm tm {};
  tm.tm_mday = d;
  tm.tm_mon = m;
  tm.tm_year = y - 1900;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  // timegm takes the fields as UTC, as gmtime_r does in HttpDate; mktime would shift them by the
  // local time zone.
  return timegm(&tm);
}

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Changes whenever the file is replaced, resized or written.
std::string EntityTag(const struct stat& st) {
  // Nanoseconds tell apart two writes within one second where the file system records them. Inode
  // 16, size 255 and a time of 2 s and 5 ns give "10-ff-77359405", quotes included.
  uint64_t mtimeNs = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + st.st_mtim.tv_nsec;
  return "\"" + Hex(st.st_ino) + "-" + Hex(static_cast<uint64_t>(st.st_size)) + "-" + Hex(mtimeNs) + "\"";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// If-None-Match uses the weak comparison: a W/ prefix does not matter.
bool AnyTagMatches(std::string_view list, std::string_view tag) {
  size_t pos = 0;
  // After the last item pos becomes size + 1, which ends the loop; up to then substr gets a
  // position within the list.
  while (pos <= list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = Trim(list.substr(pos, end - pos));
    if (item == "*") return true;
    // In the list W/"a", "b" the first item is compared as "a", the second as it stands.
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == tag) return true;
    pos = end + 1;
  }
  return false;
}

bool NotModified(const HttpRequest& request, const std::string& tag, time_t mtime) {
  std::string inm = request.Header("if-none-match");
  // When If-None-Match is present it decides alone: a date that would match cannot turn a
  // differing tag into a 304.
  if (!inm.empty()) return AnyTagMatches(inm, tag);
  std::string ims = request.Header("if-modified-since");
  if (ims.empty()) return false;
  auto since = ParseHttpDate(ims);
  // mtime is in whole seconds, like the Last-Modified header. A file written at 100.7 s is
  // announced as 100, and the same date sent back counts as unchanged.
  return since && mtime <= *since;
}

bool ParseNumber(std::string_view s, uint64_t& out) {
  // Nineteen digits always fit in 64 bits, so the loop needs no overflow test. On failure out may
  // already hold the digits before the bad character.
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// start and length have a meaning only for kPart.
struct RangeAnswer {
  enum Kind { kWhole, kPart, kUnsatisfiable } kind = kWhole;
  uint64_t start = 0;
  uint64_t length = 0;
};

// One "bytes=" range is answered; several ranges, other units or a malformed
// header are ignored and the whole file is sent.
RangeAnswer ParseRange(std::string_view header, uint64_t size) {
  RangeAnswer whole;
  header = Trim(header);
  if (header.size() < 6 || AsciiLower(header.substr(0, 6)) != "bytes=") return whole;
  std::string_view spec = Trim(header.substr(6));
  // An empty file has no byte to select, and leaving here keeps size - 1 below from wrapping.
  if (spec.find(',') != std::string_view::npos || size == 0) return whole;
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first = Trim(spec.substr(0, dash)), last = Trim(spec.substr(dash + 1));
  uint64_t a = 0, b = 0;
  if (first.empty()) {  // the last b bytes
    if (!ParseNumber(last, b)) return whole;
    if (b == 0) return {RangeAnswer::kUnsatisfiable};
    // With a size of 1000, "bytes=-200" gives start 800 and length 200, while "bytes=-5000" is cut
    // to the whole 1000 bytes from 0.
    b = std::min(b, size);
    return {RangeAnswer::kPart, size - b, b};
  }
  if (!ParseNumber(first, a)) return whole;
  if (last.empty()) {
    b = size - 1;
  } else if (!ParseNumber(last, b) || b < a) {
    // A reversed range such as "bytes=5-2" counts as malformed, so the whole file is sent, not a
    // 416.
    return whole;
  }
  // This must come before the length is worked out, or b - a + 1 could wrap. With a size of 1000,
  // "bytes=1000-" cannot be met, and "bytes=990-2000" is cut to 990-999, length 10.
  if (a >= size) return {RangeAnswer::kUnsatisfiable};
  b = std::min(b, size - 1);
  return {RangeAnswer::kPart, a, b - a + 1};
}

// If-Range holds a strong tag or the Last-Modified date; only an exact match
// lets the range apply.
bool IfRangeAllows(const HttpRequest& request, const std::string& tag, const std::string& lastModified) {
  // Header returns a temporary, so the trimmed view is copied into a string before the temporary
  // goes away.
  std::string v = std::string(Trim(request.Header("if-range")));
  return v.empty() || v == tag || v == lastModified;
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
    // Both digits must be there: "%41" gives "A", while a trailing "%4" fails.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    // Jumping over the digits means text is decoded once only: "%2541" becomes "%41" and not "A".
    i += 2;
  }
  return out;
}

// Works on the text alone and does not look at the disk, so symbolic links are not followed here.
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
      // A ".." removes the element before it. With none left, it is dropped in a rooted path and
      // kept in a relative one: "/a/../../b" gives "/b", "a/../../b" gives "../b".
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
  // Elements may cancel out completely, as in "a/..", which gives ".".
  if (out.empty()) return ".";
  return out;
}

FileSpan::~FileSpan() { ::close(fd_); }

// pos counts from the start of the span, not of the file. The result is 0 at the end of the span
// and negative on a read error, and it may be less than n.
long FileSpan::Read(uint64_t pos, char* buffer, size_t n) const {
  if (pos >= length_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, length_ - pos));
  for (;;) {
    // pread takes its position as an argument, so reads do not depend on a shared file offset. A
    // call broken off by a signal is repeated.
    ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset_ + pos));
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

std::string HttpRequest::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

HttpResponse ServeAsset(const HttpRequest& request, Context* ctx) {
  const std::string& raw = request.path;
  // The prefix is compared before decoding, so it must arrive unescaped.
  if (raw.compare(0, kAssetPrefix.size(), kAssetPrefix) != 0) return Text(404, "404 page not found\n");
  auto decoded = PercentDecodePath(std::string_view(raw).substr(kAssetPrefix.size()));
  // A NUL would cut the path short at the system call: refuse it like a bad escape.
  if (!decoded || decoded->find('\0') != std::string::npos) return Text(400, "Invalid path encoding\n");

  std::string banner = std::string(kAssetRequestBanner) + *decoded;
  std::cout << banner << std::endl;
  if (ctx) ctx->Log("info", banner);

  // Cleaning comes after decoding so that escaped dots and slashes count too: "%2e%2e" is treated
  // as "..".
  std::string cleaned = CleanPath(*decoded);
  auto opened = OpenRegularFile(cleaned);
  if (!opened) {
    std::cout << "FILE NOT FOUND: " << cleaned << std::endl;
    if (ctx) ctx->Log("error", "FILE NOT FOUND: " + cleaned);
    HttpResponse r;
    r.status = 404;
    return r;
  }
  int fd = opened->first;
  const struct stat st = opened->second;
  // Owns the descriptor until a span takes it; closes it on the answers without a body.
  std::unique_ptr<int, void (*)(int*)> open(&fd, [](int* f) { ::close(*f); });
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // Call this once at most: it takes the descriptor from the guard and gives it to the span, whose
  // destructor closes it.
  auto send = [&](uint64_t start, uint64_t length) {
    open.release();
    return std::make_shared<const FileSpan>(fd, start, length);
  };

  HttpResponse r;
  if (cleaned.size() >= 4 && cleaned.compare(cleaned.size() - 4, 4, ".png") == 0)
    r.headers["Content-Type"] = "image/png";
  const std::string tag = EntityTag(st);
  const std::string lastModified = HttpDate(st.st_mtim.tv_sec);
  r.headers["ETag"] = tag;
  r.headers["Last-Modified"] = lastModified;
  // Always revalidate: a second showing costs a 304, and an edited file is seen.
  r.headers["Cache-Control"] = "no-cache";
  r.headers["Accept-Ranges"] = "bytes";

  const bool conditional = request.method == "GET" || request.method == "HEAD";
  // Checked before the range, so an unchanged file answers 304 even when a Range header is
  // present.
  if (conditional && NotModified(request, tag, st.st_mtim.tv_sec)) {
    r.status = 304;
    return r;
  }
  std::string range = request.Header("range");
  if (conditional && !range.empty() && IfRangeAllows(request, tag, lastModified)) {
    RangeAnswer answer = ParseRange(range, size);
    if (answer.kind == RangeAnswer::kUnsatisfiable) {
      r.status = 416;
      r.headers["Content-Range"] = "bytes */" + std::to_string(size);
      return r;
    }
    if (answer.kind == RangeAnswer::kPart) {
      r.status = 206;
      // The end position in Content-Range is inclusive, hence the - 1: start 800 and length 200 of
      // 1000 bytes give "bytes 800-999/1000".
      r.headers["Content-Range"] = "bytes " + std::to_string(answer.start) + "-" +
                                   std::to_string(answer.start + answer.length - 1) + "/" + std::to_string(size);
      r.file = send(answer.start, answer.length);
      return r;
    }
  }
  // Also reached when If-Range names another state of the file or ParseRange ignores the header.
  r.file = send(0, size);
  return r;
}

}  // namespace orvane
