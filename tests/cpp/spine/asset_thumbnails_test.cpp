#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "spine/asset_thumbnails.h"
#include "spine_test_files.h"
#include "support/base64.h"

namespace orvane {
namespace {

using testing::TempDir;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";

std::vector<std::string> StoredNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// A picture is stored under a digest of the files, found again by a later
// run, and no longer found once one of the files changes.
TEST(AssetThumbnails, StoredReusedAcrossRunsAndInvalidatedByAChangedFile) {
  TempDir dir;
  const std::string cache = dir / "config/cache/thumbnails";
  const std::vector<std::string> files = {dir.Write("a/hero.json", "{\"skeleton\":{}}"), dir.Write("a/hero.atlas", "hero.png\n"),
                                          dir.Write("a/hero.png", "page one")};
  {
    AssetThumbnails first(cache);
    EXPECT_EQ(*first.Thumbnail(files), "");
    ASSERT_TRUE(first.StoreThumbnail(files, EncodeBase64(kPng)).ok());
    EXPECT_EQ(*first.Thumbnail(files), EncodeBase64(kPng));
  }
  const std::vector<std::string> stored = StoredNames(cache);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], *AssetThumbnails(cache).KeyOf(files) + ".png");

  AssetThumbnails next(cache);
  EXPECT_EQ(*next.Thumbnail(files), EncodeBase64(kPng));
  // Same size, new content, saved a moment later: the page image was re-exported.
  dir.Write("a/hero.png", "page two");
  std::filesystem::last_write_time(files[2], std::filesystem::last_write_time(files[2]) + std::chrono::seconds(2));
  EXPECT_EQ(*next.Thumbnail(files), "");
  EXPECT_EQ(*AssetThumbnails(cache).Thumbnail(files), "");
  // The same content elsewhere is the same picture.
  const std::vector<std::string> copy = {dir.Write("b/hero.json", "{\"skeleton\":{}}"), dir.Write("b/hero.atlas", "hero.png\n"),
                                         dir.Write("b/hero.png", "page one")};
  EXPECT_EQ(*next.Thumbnail(copy), EncodeBase64(kPng));
}

TEST(AssetThumbnails, RefusesBadNamesAndPicturesAndWritesNothing) {
  TempDir dir;
  const std::string cache = dir / "cache";
  const std::string skeleton = dir.Write("hero.json", "{}");
  std::filesystem::create_directories(dir / "folder.png");
  struct Case {
    std::vector<std::string> files;
    std::string png;
  };
  const std::vector<Case> cases = {
      {{"hero.json"}, kPng},                                   // relative
      {{skeleton, dir.Write("notes.sh", "echo")}, kPng},       // not an asset file
      {{skeleton, dir / "../../etc/passwd"}, kPng},            // not an asset file either
      {{skeleton, dir / "folder.png"}, kPng},                  // not a regular file
      {{skeleton, dir / "gone.atlas"}, kPng},                  // missing
      {{}, kPng},                                              // nothing named
      {{skeleton}, "not a picture"},                           // not a PNG
  };
  AssetThumbnails thumbnails(cache);
  for (const Case& c : cases) {
    EXPECT_FALSE(thumbnails.StoreThumbnail(c.files, EncodeBase64(c.png)).ok()) << (c.files.empty() ? "" : c.files.back());
    if (c.png == kPng) EXPECT_FALSE(thumbnails.Thumbnail(c.files).ok()) << (c.files.empty() ? "" : c.files.back());
  }
  EXPECT_FALSE(thumbnails.StoreThumbnail({skeleton}, "%%%").ok());
  EXPECT_FALSE(std::filesystem::exists(cache));
}

// Pictures cross the bridge as base64; anything but strict standard text is refused.
TEST(Base64, DecodesStrictStandardText) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"TQ==", std::string("M")},
      {"TWE=", std::string("Ma")},
      {"TWFu", std::string("Man")},
      {"AP8A", std::string("\0\xff\0", 3)},
      {"TWF", std::nullopt},        // not a multiple of four
      {"TW=u", std::nullopt},       // padding inside
      {"TQ==TWFu", std::nullopt},   // padding before the end
      {"TW-u", std::nullopt},       // URL alphabet
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace orvane
