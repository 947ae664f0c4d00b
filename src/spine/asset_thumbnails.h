// Pictures of assets for the library's rows, kept between runs as PNG files
// in "cache/thumbnails" of the configuration folder. Each is named by a
// digest of its asset's files' contents (skeleton, atlas, page images), so a
// changed file names a new picture and the old one is never shown for it.
// The page names the files; the name of the picture is always computed here.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "support/result.h"

namespace orvane {

// The largest picture kept; thumbnails are small.
inline constexpr size_t kMaxThumbnailBytes = size_t{1} << 20;
// The most files one asset may name (skeleton, atlas and its pages).
inline constexpr size_t kMaxThumbnailFiles = 256;

class AssetThumbnails {
 public:
  // folder empty: "cache/thumbnails" in the application's config folder.
  explicit AssetThumbnails(std::string folder = "");

  // The digest naming the picture of the asset made of files, in the order
  // given (skeleton, atlas, page images). Each path must be absolute and
  // name a regular file of a kind an asset is made of.
  Result<std::string> KeyOf(const std::vector<std::string>& files);
  // The stored picture of those files as they are now, as base64; "" when
  // none is stored yet.
  Result<std::string> Thumbnail(std::vector<std::string> files);
  // Keeps png (base64 of a PNG file) as the picture of those files.
  Status StoreThumbnail(std::vector<std::string> files, std::string png);

  // "common.AssetThumbnails.Thumbnail" and ".StoreThumbnail".
  void Bind(Bridge& bridge);

 private:
  Result<std::string> Folder();
  Result<std::string> FileDigest(const std::string& path);

  struct Digest {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
    std::string hex;
  };
  std::mutex mu_;
  std::string folder_;
  // Digests of files not changed since they were read: rows scrolled back
  // into view do not read their pages again.
  std::map<std::string, Digest> digests_;
};

}  // namespace orvane
