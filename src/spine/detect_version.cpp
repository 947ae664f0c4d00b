#include "spine/detect_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <re2/re2.h>

namespace orvane {

namespace {

// Skeleton bytes are untrusted: treat them as Latin-1 so every byte is one
// character and invalid UTF-8 cannot change what matches.
RE2::Options SampleOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

// "spine" in any case, separators, then the version as group 1.
const RE2& SpineWordPattern() {
  static const RE2 re(R"re((?i)spine["\s:]+([3-4]\.[0-9](\.[0-9]{1,2})?))re", SampleOptions());
  return re;
}

// A bare three-part 3.x.y or 4.x.y anywhere. Built once as well: it never
// changes, so rebuilding it per file would only cost time.
const RE2& BareVersionPattern() {
  static const RE2 re(R"re(([3-4]\.[0-9]\.[0-9]{1,2}))re", SampleOptions());
  return re;
}

std::string Reason(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

Result<std::string> ReadVersionSample(const std::string& path) {
  // Without blocking, and regular files only: a FIFO would wait for a writer
  // and a device may never end.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Error::Wrap("open " + path, Error(Reason(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::Wrap("read " + path, Error("not a regular file"));
  }
  // One buffer per thread, so a scan does not allocate 64 KiB per skeleton.
  static thread_local std::unique_ptr<char[]> buffer(new char[kVersionSampleSize]);
  ssize_t n;
  do {
    n = ::read(fd, buffer.get(), kVersionSampleSize);
  } while (n < 0 && errno == EINTR);
  int err = errno;
  ::close(fd);
  if (n < 0) return Error::Wrap("read " + path, Error(Reason(err)));
  return std::string(buffer.get(), static_cast<size_t>(n));
}

std::string DetectVersionInSample(std::string_view sample) {
  if (sample.size() > kVersionSampleSize) sample = sample.substr(0, kVersionSampleSize);
  const size_t n = sample.size();
  const RE2& spineWord = SpineWordPattern();

  // Binary 4.x skeletons: 8-byte hash, then a length byte (text length + 1)
  // and the version text. Only a header text naming "spine" is taken whole.
  if (n > 10) {
    const unsigned c = static_cast<unsigned char>(sample[8]);
    if (c >= 2 && c <= 15 && n >= c + 8) {
      re2::StringPiece header(sample.data() + 9, c - 1);
      if (spineWord.Match(header, 0, header.size(), RE2::UNANCHORED, nullptr, 0)) return std::string(header);
    }
  }

  re2::StringPiece text(sample.data(), n);
  re2::StringPiece groups[2];
  if (spineWord.Match(text, 0, n, RE2::UNANCHORED, groups, 2)) return std::string(groups[1]);
  if (BareVersionPattern().Match(text, 0, n, RE2::UNANCHORED, groups, 1)) return std::string(groups[0]);
  return kUnknownVersion;
}

Result<std::string> DetectVersion(const std::string& path) {
  auto sample = ReadVersionSample(path);
  if (!sample.ok()) return sample.error();
  return DetectVersionInSample(*sample);
}

}  // namespace orvane
