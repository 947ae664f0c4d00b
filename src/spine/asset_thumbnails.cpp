/*
 * Keeps PNG pictures on disk under names computed from the contents of the files they show. Lookup
 * and store both pass their paths through KeyOf, which checks each name and hashes each file by
 * way of FileDigest, then join the key to the folder that Folder resolves. Pictures cross the
 * bridge as base64 and lie on disk as plain bytes. One mutex guards the resolved folder and the
 * remembered digests; it is not held while an asset file is read.
 */
#include "spine/asset_thumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "support/base64.h"
#include "support/digest.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"

namespace orvane {

namespace {

// Bumped when pictures are drawn differently, so old ones are not reused.
constexpr const char* kThumbnailFormat = "orvane-thumbnail-1";
// Reaching this count empties the whole map; the price is hashing files again.
constexpr size_t kMaxRememberedDigests = 100000;

bool AssetFileKind(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // In "/a.b/page" the last dot comes before the last slash, so it belongs to a folder and the
  // file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = AsciiLower(path.substr(dot));
  for (const char* known : {".json", ".skel", ".atlas", ".txt", ".png", ".webp", ".jpg", ".jpeg"})
    if (ext == known) return true;
  return false;
}

Status CheckName(const std::string& path) {
  // open() stops at the first NUL, so a name with one could pass the extension check and then open
  // a different, shorter path.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
    return Error("thumbnail: not an absolute path: " + path);
  if (!AssetFileKind(path)) return Error("thumbnail: not a skeleton, atlas or page image: " + path);
  return Ok();
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

AssetThumbnails::AssetThumbnails(std::string folder) : folder_(std::move(folder)) {}

Result<std::string> AssetThumbnails::Folder() {
  std::lock_guard<std::mutex> lock(mu_);
  // Resolved at first use and kept. A failure leaves folder_ empty, so the next call tries again.
  if (folder_.empty()) {
    Result<std::string> base = AppConfigDir();
    if (!base.ok()) return base.error();
    folder_ = JoinPath(*base, "cache/thumbnails");
  }
  return folder_;
}

Result<std::string> AssetThumbnails::FileDigest(const std::string& path) {
  // Opened without blocking and checked before any read: a FIFO or a device
  // never hangs the call.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Error::Wrap("open " + path, Error(kFileDoesNotExist));
    return Error("open " + path + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error("stat " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Error("read " + path + ": not a regular file");
  // Taken before the content is read: a write during the read that moves size or time makes the
  // next call hash again.
  Digest now;
  now.device = st.st_dev;
  now.inode = st.st_ino;
  now.size = static_cast<uint64_t>(st.st_size);
  // 2 s and 5 ns become 2000000005.
  now.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = digests_.find(path);
    if (it != digests_.end() && it->second.device == now.device && it->second.inode == now.inode &&
        it->second.size == now.size && it->second.modifiedNs == now.modifiedNs)
      return it->second.hex;
  }
  // Hashed outside the lock, so two threads may both read one file; the later result replaces the
  // earlier.
  Sha256 sha;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    sha.Update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  now.hex = sha.HexDigest();
  std::lock_guard<std::mutex> lock(mu_);
  if (digests_.size() >= kMaxRememberedDigests) digests_.clear();
  digests_[path] = now;
  return now.hex;
}

Result<std::string> AssetThumbnails::KeyOf(const std::vector<std::string>& files) {
  if (files.empty()) return Error("thumbnail: no files named");
  if (files.size() > kMaxThumbnailFiles) return Error("thumbnail: too many files");
  Sha256 key;
  // The format goes in first, then a line feed and a digest per file, so another format, order or
  // number of files gives another key.
  key.Update(kThumbnailFormat);
  for (const std::string& file : files) {
    if (Status st = CheckName(file); !st.ok()) return st.error();
    Result<std::string> digest = FileDigest(file);
    if (!digest.ok()) return Error::Wrap("thumbnail", digest.error());
    key.Update("\n");
    key.Update(*digest);
  }
  return key.HexDigest();
}

Result<std::string> AssetThumbnails::Thumbnail(std::vector<std::string> files) {
  Result<std::string> key = KeyOf(files);
  if (!key.ok()) return key.error();
  Result<std::string> folder = Folder();
  if (!folder.ok()) return folder.error();
  const std::string path = JoinPath(*folder, *key + ".png");
  // Checked before reading, so that a picture not yet stored is an empty success and not an error.
  if (PathDoesNotExist(path)) return std::string();
  Result<std::string> png = ReadWholeRegularFile(path, kMaxThumbnailBytes);
  if (!png.ok()) return png.error();
  return EncodeBase64(*png);
}

Status AssetThumbnails::StoreThumbnail(std::vector<std::string> files, std::string png) {
  // The picture is checked before KeyOf, so a refused one costs no reading of asset files.
  std::optional<std::string> bytes = DecodeBase64(png);
  if (!bytes) return Error("thumbnail: the picture is not base64");
  if (bytes->size() > kMaxThumbnailBytes) return Error("thumbnail: the picture is too large");
  if (bytes->size() < sizeof kPngSignature || bytes->compare(0, sizeof kPngSignature, reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature) != 0)
    return Error("thumbnail: the picture is not a PNG file");
  Result<std::string> key = KeyOf(files);
  if (!key.ok()) return key.error();
  Result<std::string> folder = Folder();
  if (!folder.ok()) return folder.error();
  // The folder is made only when something is stored; a lookup does not create it.
  if (Status st = MakeFolderAll(*folder); !st.ok()) return st.error();
  return WriteWholeFile(JoinPath(*folder, *key + ".png"), *bytes);
}

void AssetThumbnails::Bind(Bridge& bridge) {
  bridge.Bind("common.AssetThumbnails.Thumbnail", this, &AssetThumbnails::Thumbnail);
  bridge.Bind("common.AssetThumbnails.StoreThumbnail", this, &AssetThumbnails::StoreThumbnail);
}

}  // namespace orvane
