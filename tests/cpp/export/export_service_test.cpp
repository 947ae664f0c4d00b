// The desktop export writes: dialogs without their own replace question,
// files in parts through the bridge, and no file replaced unless the page
// says the user agreed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/bridge.h"
#include "common/fake_context.h"
#include "export/export_service.h"
#include "export/pending_parts.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

std::string Encode(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvane-export-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    service_.SetContext(&ctx_);
    service_.Bind(bridge_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CallOutcome Write(const fs::path& p, const std::string& bytes, int part, bool last, bool replace) {
    return bridge_.Invoke("services.ExportService.WriteExportFile",
                          Json::array({p.string(), Encode(bytes), part, last, replace}));
  }

  fs::path dir_;
  orvane::testing::FakeContext ctx_;
  ExportService service_;
  Bridge bridge_;
};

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

TEST_F(ExportFiles, WritesAFileSentInPartsOnlyOnceComplete) {
  const fs::path target = dir_ / "frame.png";
  ASSERT_TRUE(Write(target, "\x89PNG", 0, false, false).ok);
  EXPECT_FALSE(fs::exists(target)) << "nothing is written before the last part";
  ASSERT_TRUE(Write(target, std::string("\r\n\0\x1a", 4), 1, false, false).ok);
  CallOutcome done = Write(target, "end", 2, true, false);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(Read(target), std::string("\x89PNG\r\n\0\x1a" "end", 11));
}

TEST_F(ExportFiles, RefusesToReplaceAFileUnlessTold) {
  const fs::path target = dir_ / "clip.webm";
  { std::ofstream(target) << "old"; }

  CallOutcome refused = Write(target, "new", 0, true, false);
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find(kFileExists), std::string::npos) << refused.error;
  EXPECT_EQ(Read(target), "old");

  CallOutcome replaced = Write(target, "new", 0, true, true);
  ASSERT_TRUE(replaced.ok) << replaced.error;
  EXPECT_EQ(Read(target), "new");
}

TEST_F(ExportFiles, AFileThatAppearsWhileThePartsArriveIsNotReplaced) {
  const fs::path target = dir_ / "late.png";
  ASSERT_TRUE(Write(target, "first", 0, false, false).ok);
  { std::ofstream(target) << "someone else's"; }
  CallOutcome last = Write(target, "second", 1, true, false);
  ASSERT_FALSE(last.ok);
  EXPECT_NE(last.error.find(kFileExists), std::string::npos);
  EXPECT_EQ(Read(target), "someone else's");
}

TEST_F(ExportFiles, RefusesPartsOutOfOrderRelativePathsAndBadData) {
  const fs::path target = dir_ / "a.png";
  EXPECT_FALSE(Write(target, "x", 1, true, false).ok) << "a file starts at part 0";
  ASSERT_TRUE(Write(target, "x", 0, false, false).ok);
  EXPECT_FALSE(Write(target, "y", 2, true, false).ok) << "part 1 was skipped";
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(bridge_.Invoke("services.ExportService.WriteExportFile", Json::array({"rel/a.png", "eA==", 0, true, false})).ok);
  EXPECT_FALSE(bridge_.Invoke("services.ExportService.WriteExportFile", Json::array({target.string(), "e!==", 0, true, false})).ok);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(ExportFiles, DialogsAskForAPlaceWithoutTheirOwnReplaceQuestion) {
  ctx_.saveAnswers.push_back((dir_ / "boy.png").string());
  ctx_.directoryAnswers.push_back(dir_.string());

  CallOutcome file = bridge_.Invoke("services.ExportService.ChooseExportFile", Json::array({"boy.png", "png"}));
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_EQ(file.result, (dir_ / "boy.png").string());
  CallOutcome folder = bridge_.Invoke("services.ExportService.ChooseExportFolder", Json::array());
  EXPECT_EQ(folder.result, dir_.string());
  CallOutcome cancelled = bridge_.Invoke("services.ExportService.ChooseExportFile", Json::array({"x.webm", "webm"}));
  EXPECT_EQ(cancelled.result, "");

  ASSERT_EQ(ctx_.dialogRequests.size(), 3u);
  EXPECT_EQ(ctx_.dialogRequests[0].defaultFilename, "boy.png");
  EXPECT_FALSE(ctx_.dialogRequests[0].confirmOverwrite);
  ASSERT_EQ(ctx_.dialogRequests[0].filters.size(), 1u);
  EXPECT_EQ(ctx_.dialogRequests[0].filters[0].pattern, "*.png");
  EXPECT_EQ(ctx_.dialogRequests[2].filters[0].pattern, "*.webm");
  EXPECT_FALSE(bridge_.Invoke("services.ExportService.ChooseExportFile", Json::array({"x.bmp", "bmp"})).ok);
}

}  // namespace

namespace {

TEST_F(ExportFiles, ControlCharactersAreRefusedAndLongNamesThatFitAreWritten) {
  // What the name would be cut to at a NUL: the user's file stays as it is.
  { std::ofstream(dir_ / "a") << "mine"; }
  const std::string d = dir_.string() + "/";
  struct Case {
    std::string name;
    std::string error;  // empty: written
  } cases[] = {
      {std::string("a\0b.png", 7), "export path holds a control character: " + d + "a\\x00b.png"},
      {"a\nb.png", "export path holds a control character: " + d + "a\\x0ab.png"},
      {"a\x1b[31m.png", "export path holds a control character: " + d + "a\\x1b[31m.png"},
      {"a\x7f.png", "export path holds a control character: " + d + "a\\x7f.png"},
      {std::string(237, 'n') + ".png", ""},
      {std::string(251, 'n') + ".png", ""},
      {"snow \xe2\x9d\x84.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    CallOutcome out = Write(dir_ / c.name, "bytes", 0, true, false);
    if (c.error.empty()) {
      ASSERT_TRUE(out.ok) << out.error;
      EXPECT_EQ(Read(dir_ / c.name), "bytes");
    } else {
      ASSERT_FALSE(out.ok);
      EXPECT_EQ(out.error, c.error);
    }
  }
  EXPECT_EQ(Read(dir_ / "a"), "mine");
}

TEST(PendingParts, AbandonedFilesAreBoundedAndExpireWhileALiveOneGoesOn) {
  PendingParts::Clock::time_point t{};
  PendingParts parts({.maxFiles = 4, .maxFileBytes = 4u << 20, .maxTotalBytes = 8u << 20,
                      .idle = std::chrono::seconds(60), .now = [&] { return t; }});
  const std::string mib(1u << 20, 'x');
  ASSERT_TRUE(parts.Add("live", 0, mib, false).ok());
  // 40 exports started and abandoned, 3 MiB each, past every bound.
  for (int i = 0; i < 40; ++i) {
    t += std::chrono::seconds(1);
    ASSERT_TRUE(parts.Add("gone" + std::to_string(i), 0, mib, false).ok());
    ASSERT_TRUE(parts.Add("gone" + std::to_string(i), 1, mib + mib, false).ok());
    EXPECT_LE(parts.files(), 4u);
    EXPECT_LE(parts.bytes(), 8u << 20);
    // The live export keeps sending and is never the one dropped.
    if (i % 2 == 0) {
      auto more = parts.Add("live", 1 + i / 2, "y", false);
      ASSERT_TRUE(more.ok()) << more.error().message();
    }
  }
  auto whole = parts.Add("live", 21, "z", true);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  EXPECT_EQ(**whole, mib + std::string(20, 'y') + "z");
  // Left alone past the idle time, the rest go at the next part anyone sends.
  t += std::chrono::seconds(61);
  ASSERT_TRUE(parts.Add("next", 0, "n", false).ok());
  EXPECT_EQ(parts.files(), 1u);
  EXPECT_EQ(parts.bytes(), 1u);
  // One file past its own limit is refused and dropped.
  auto big = parts.Add("next", 1, std::string(4u << 20, 'b'), false);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "larger than 4 MiB");
  EXPECT_EQ(parts.files(), 0u);
}

}  // namespace
