/*
 * Exercises DetectVersion, which reads a file and answers the skeleton version it finds as text.
 * Most inputs are small files written into a temporary folder; the last test reads real exports in
 * JSON and binary form. A file that can be read but holds no version gives the successful answer
 * "unknown", while a path that cannot be read gives an error. The sample limit kVersionSampleSize
 * is tested on both sides, so changing how much is read shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spine/detect_version.h"
#include "spine_test_files.h"

namespace orvane {
namespace {

using testing::BinarySkeleton;
using testing::JsonSkeleton;
using testing::TempDir;

// Eight raw bytes that stand before the version in the hand-made binary headers. The byte after
// them is the text length plus one: "Spine:4.1-x" has 11 characters, so its length byte is 0x0c
// (12). The case with 0x0f announces 14 characters where only 11 follow, so the version must come
// from a plain search instead.
std::string Hash8() { return std::string("\xa2\x8d\x1d\x05\x20\xaa\x34\x73", 8); }

TEST(DetectVersion, SampleRules) {
  // Member texts placed so that the version ends exactly at the end of the
  // sample, or runs one byte past it.
  const std::string member = "\"spine\":\"4.1.23";
  // The member is 15 characters, so kVersionSampleSize - 15 blanks put the final 3 on the last
  // sample byte. One blank more pushes that 3 out, and the shortened "4.1.2" is what gets found.
  const std::string fits(kVersionSampleSize - member.size(), ' ');
  const std::string cut(kVersionSampleSize - member.size() + 1, ' ');
  struct Case {
    const char* label;
    std::string content;
    std::string expected;
  } cases[] = {
      {"json, no blanks", R"({"skeleton":{"hash":"x","spine":"4.1.23"}})", "4.1.23"},
      {"capital S, blanks around colon", "{\"skeleton\": { \"Spine\" : \"3.8.99\" }}", "3.8.99"},
      {"beta suffix", JsonSkeleton("4.2.43-beta"), "4.2.43"},
      {"two parts", JsonSkeleton("4.2"), "4.2"},
      {"a later line is found as written", JsonSkeleton("4.3.13"), "4.3.13"},
      {"binary 4.2 header", BinarySkeleton("4.2.22"), "4.2.22"},
      {"last part stops at two digits", JsonSkeleton("4.1.234"), "4.1.23"},
      {"old line kept as found", JsonSkeleton("3.7.94"), "3.7.94"},
      {"2.x is not a version", JsonSkeleton("2.1.27"), "unknown"},
      {"bare version anywhere", R"({"skeleton":{"hash":"x","ver":"3.8.99"}})", "3.8.99"},
      {"spine member wins over an earlier bare version", R"({"a":"4.0.11","skeleton":{"spine":"3.8.99"}})",
       "3.8.99"},
      {"binary 4.x header", BinarySkeleton("4.1.23"), "4.1.23"},
      {"binary 3.8 header", "\x1b" "Dq1Q0p2Nq9WJ9gmLxp3FURbKp7\x07" "3.8.99\xc3\x18", "3.8.99"},
      {"header naming spine is taken whole", Hash8() + "\x0c" + "Spine:4.1-x" + "\xc3\x18", "Spine:4.1-x"},
      {"header longer than the file", Hash8() + "\x0f" + "spine 4.1.2", "4.1.2"},
      {"empty file", "", "unknown"},
      {"version after the sample", std::string(200 * 1024 - 20, 'a') + "\"spine\":\"4.1.23\"", "unknown"},
      {"version ends at the last sample byte", fits + member + "\"}", "4.1.23"},
      {"version cut by the sample end", cut + member + "\"}", "4.1.2"},
  };
  TempDir dir;
  int i = 0;
  for (const Case& c : cases) {
    std::string path = dir.Write("case" + std::to_string(i++) + ".skel", c.content);
    auto v = DetectVersion(path);
    // Stops before *v is read, since an error result holds no version.
    ASSERT_TRUE(v.ok()) << c.label << ": " << v.error().message();
    EXPECT_EQ(*v, c.expected) << c.label;
  }
}

TEST(DetectVersion, UnreadableFileIsAnError) {
  TempDir dir;
  auto missing = DetectVersion(dir / "nope.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find(dir / "nope.json"), std::string::npos);

  // A folder exists but has no bytes to read, so existence alone must not count as success.
  std::filesystem::create_directory(dir / "folder.skel");
  EXPECT_FALSE(DetectVersion(dir / "folder.skel").ok());
}

TEST(DetectVersion, RealExports) {
  const std::pair<const char*, const char*> lines[] = {
      {"3.8", "3.8.55"}, {"4.0", "4.0.31"}, {"4.1", "4.1.17"}, {"4.2", "4.2.22"}};
  for (auto [line, version] : lines) {
    std::vector<std::string> skeletons = {"coin/coin-pro", "spineboy/spineboy-pro"};
    if (std::string(line) == "4.2") skeletons.push_back("cloud-pot/cloud-pot");
    for (const std::string& skeleton : skeletons) {
      for (const char* ext : {".json", ".skel"}) {
        std::string path = std::string(ORVANE_FIXTURES) + "/spine/" + line + "/" + skeleton + ext;
        auto v = DetectVersion(path);
        ASSERT_TRUE(v.ok()) << path;
        EXPECT_EQ(*v, version) << path;
      }
    }
  }
}

}  // namespace
}  // namespace orvane
