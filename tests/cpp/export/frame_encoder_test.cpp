// Encoded exports read back with the FFmpeg libraries: every format keeps
// the frame count, the size, the colours and (where it promises) the
// transparency; a batch puts all its files in place together or none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/temp_dir.h"
#include "export/export_batches.h"
#include "export/export_service.h"
#include "export/frame_decoder.h"
#include "export/frame_encoder.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Both sides are even because the mp4 encoder refuses odd ones. The five frames of the longest
// clip keep the square inside: at frame 4 it covers columns 36 to 51 of 64.
constexpr int kW = 64;
constexpr int kH = 48;
constexpr int kSquare = 16;
const uint8_t kRed[3] = {200, 40, 60};

// The step is half the square's width, so each move uncovers 8 columns. Frame 0 starts at 4 and
// frame 1 at 12, which leaves column 6 empty again.
int SquareX(int frame) { return 4 + frame * 8; }

// What a WebGL read-back gives: a red square moving right over nothing,
// rows bottom up, colour premultiplied (the square's lower half is 50% covered).
std::string Frame(int index) {
  // The picture is drawn top-down first, which keeps the coordinates equal to those the tests look
  // up after decoding. The zero fill makes all that is not drawn fully transparent.
  std::string top(size_t(kW) * kH * 4, '\0');
  for (int y = 16; y < 16 + kSquare; ++y)
    for (int x = SquareX(index); x < SquareX(index) + kSquare && x < kW; ++x) {
      uint8_t* p = reinterpret_cast<uint8_t*>(top.data()) + (size_t(y) * kW + x) * 4;
      // Rows 16 to 23 are opaque and rows 24 to 31 have alpha 128.
      const int a = y < 24 ? 255 : 128;
      // Integer division rounds down: at alpha 128 the red 200, 40, 60 is stored as 100, 20, 30.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(kRed[c] * a / 255);
      p[3] = static_cast<uint8_t>(a);
    }
  std::string out(top.size(), '\0');
  // Top row 0 lands in row 47 of the output, and row 47 in row 0.
  for (int y = 0; y < kH; ++y) std::memcpy(&out[size_t(kH - 1 - y) * kW * 4], &top[size_t(y) * kW * 4], kW * 4);
  return out;
}

// These flags describe what Frame() produces; change one and the other has to follow, or the
// colours and the orientation checked below no longer match.
FrameLayout WebGlLayout() {
  FrameLayout l;
  l.width = kW;
  l.height = kH;
  l.bottomUp = true;
  l.premultiplied = true;
  return l;
}

using orvane::testing::TempDir;

// Runs the encoder in its required order: Add for each frame, then Finish, then Commit. The first
// failure ends the run and is returned, so a failed Add or Finish does not reach Commit.
Status Encode(const std::string& format, const FrameLayout& layout, const std::string& target, int frames) {
  auto info = FindExportFormat(format);
  if (!info) return Error("no format " + format);
  auto enc = OpenFrameEncoder(*info, layout, target, 30, frames);
  if (!enc.ok()) return enc.error();
  for (int i = 0; i < frames; ++i) {
    std::string f = Frame(i);
    if (Status st = (*enc)->Add(f); !st.ok()) return st;
  }
  if (Status st = (*enc)->Finish(); !st.ok()) return st;
  return (*enc)->Commit();
}

// Compares colour alone; alpha is left to the caller. The tolerance is inclusive and applies to
// each channel by itself.
bool Near(const uint8_t* p, const uint8_t want[3], int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(p[c] - want[c]) > tolerance) return false;
  return true;
}

std::string Show(const uint8_t* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

}  // namespace

TEST(FrameEncoder, EveryFormatKeepsFramesSizeColourAndItsAlpha) {
  struct Case {
    const char* format;
    const char* codec;
    bool alpha;
    // The largest difference allowed per colour channel. APNG is lossless and gets 0, while GIF's
    // palette and the lossy video codecs need room.
    int tolerance;
  } cases[] = {
      {"gif", "gif", true, 24},     {"apng", "apng", true, 0},      {"mp4", "h264", false, 12},
      {"webm", "vp9", true, 16},    {"mov", "prores", true, 6},
  };
  const uint8_t background[3] = {16, 32, 48};
  constexpr int kFrames = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir dir;
    const std::string target = dir / (std::string("clip.") + c.format);
    FrameLayout layout = WebGlLayout();
    // A format without alpha has to put the transparent parts on some colour. The corner pixel is
    // compared with this one further down.
    if (!c.alpha) layout.background = std::array<uint8_t, 3>{background[0], background[1], background[2]};
    Status st = Encode(c.format, layout, target, kFrames);
    ASSERT_TRUE(st.ok()) << st.error().message();
    // The whole listing is compared, so a leftover under another name fails as well as a missing
    // target.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{std::string("clip.") + c.format}) << "no part file is left";

    orvane::testing::DecodedClip clip = orvane::testing::DecodeClip(target);
    ASSERT_EQ(clip.error, "");
    EXPECT_EQ(clip.codec, c.codec);
    // Has to be an ASSERT: the loop below indexes frames without a range check.
    ASSERT_EQ(clip.frames.size(), size_t(kFrames));
    EXPECT_EQ(clip.width, kW);
    EXPECT_EQ(clip.height, kH);
    EXPECT_EQ(clip.alpha, c.alpha);
    for (int i = 0; i < kFrames; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      // The opaque top half of the square, upright (the rows came bottom up).
      const uint8_t* inside = clip.Pixel(i, SquareX(i) + 8, 19);
      EXPECT_TRUE(Near(inside, kRed, c.tolerance)) << Show(inside);
      // This also catches a picture left upside down: row 19 would then show row 47 - 19 = 28,
      // which lies in the half-covered part with alpha 128.
      EXPECT_GT(inside[3], 240);
      const uint8_t* corner = clip.Pixel(i, 0, 0);
      if (c.alpha) {
        // Lossy alpha may not return to exactly 0, hence a limit instead of equality.
        EXPECT_LT(corner[3], 8) << Show(corner);
        // Where the square was a frame ago shows nothing now.
        if (i > 0) EXPECT_LT(clip.Pixel(i, SquareX(i - 1) + 2, 19)[3], 8);
      } else {
        EXPECT_TRUE(Near(corner, background, 6)) << Show(corner);
      }
    }
  }
}

// Uses APNG because it is lossless, so a wrong colour can only come from the alpha conversion and
// not from compression.
TEST(FrameEncoder, PremultipliedColourComesOutStraight) {
  TempDir dir;
  const std::string target = dir / "clip.png";
  ASSERT_TRUE(Encode("apng", WebGlLayout(), target, 1).ok());
  orvane::testing::DecodedClip clip = orvane::testing::DecodeClip(target);
  ASSERT_EQ(clip.frames.size(), 1u);
  // The half-covered lower part of the square keeps the square's own colour.
  const uint8_t* half = clip.Pixel(0, SquareX(0) + 8, 28);
  EXPECT_NEAR(half[3], 128, 1);
  // Stored as 100, 20, 30 at alpha 128, the colour divides back to about 199, 40, 60. The
  // tolerance of 2 covers the rounding in both directions; output left premultiplied would miss by
  // 100 in red.
  EXPECT_TRUE(Near(half, kRed, 2)) << Show(half);
}

TEST(FrameEncoder, RefusesWhatTheCodecsCannotTake) {
  TempDir dir;
  FrameLayout odd = WebGlLayout();
  // 63 columns cannot be split into the two-pixel-wide colour samples of 4:2:0 video.
  odd.width = kW - 1;
  auto mp4 = OpenFrameEncoder(*FindExportFormat("mp4"), odd, dir / "a.mp4", 30, 2);
  ASSERT_FALSE(mp4.ok());
  EXPECT_NE(mp4.error().message().find("even"), std::string::npos) << mp4.error().message();

  auto gif = OpenFrameEncoder(*FindExportFormat("gif"), WebGlLayout(), dir / "a.gif", 30, 2);
  ASSERT_TRUE(gif.ok());
  // A whole frame is 64 * 48 * 4 = 12288 bytes.
  std::string small(10, '\0');
  EXPECT_FALSE((*gif)->Add(small).ok()) << "a frame of the wrong size is refused";
  std::string one = Frame(0);
  // The refused frame has not spoiled the encoder: a frame of the right size is still accepted
  // after it.
  ASSERT_TRUE((*gif)->Add(one).ok());
  // The encoder was opened for two frames and got one, so Finish has to fail rather than deliver a
  // short clip.
  Status early = (*gif)->Finish();
  ASSERT_FALSE(early.ok()) << "one of two frames is not a whole clip";
  (*gif)->Discard();
  // Covers both encoders: the mp4 that did not open and the gif that was discarded.
  EXPECT_TRUE(dir.Names().empty());
}

namespace {

// Gives each test its own export manager, a destination folder and a separate scratch folder.
// batches_ is declared last so that it is destroyed first, while both folders still exist and the
// callback can still reach scratch_.
class Batches : public ::testing::Test {
 protected:
  Batches() : batches_([this] { return Result<std::string>(scratch_ / "exports"); }) {}

  ExportFileSpec Spec(const std::string& format, const std::string& name, int frames) {
    ExportFileSpec s;
    s.format = format;
    s.name = name;
    s.layout = WebGlLayout();
    s.frames = frames;
    return s;
  }

  // Begins the file and sends it `send` of its frames.
  std::string Start(const std::string& batch, const ExportFileSpec& spec, int send) {
    auto file = batches_.BeginFile(batch, spec);
    EXPECT_TRUE(file.ok()) << file.error().message();
    // EXPECT does not stop the helper, so a failed start returns an empty name here instead of
    // reading a missing value.
    if (!file.ok()) return "";
    for (int i = 0; i < send; ++i) {
      std::string f = Frame(i);
      // Frames carry their index, counted from 0 for each file.
      Status st = batches_.AddFrame(*file, i, f);
      EXPECT_TRUE(st.ok()) << st.error().message();
    }
    return *file;
  }

  TempDir out_;
  TempDir scratch_;
  ExportBatches batches_;
};

}  // namespace

// Mixes a single-file format with one that writes several files, since both must wait for the same
// commit.
TEST_F(Batches, PutsEveryFileInPlaceOnlyWhenTheBatchCommits) {
  auto batch = batches_.Open(out_.path());
  ASSERT_TRUE(batch.ok());
  ASSERT_TRUE(batches_.EndFile(Start(*batch, Spec("gif", "boy_run.gif", 3), 3)).ok());
  auto seq = batches_.EndFile(Start(*batch, Spec("png-sequence", "boy_walk", 3), 3));
  ASSERT_TRUE(seq.ok()) << seq.error().message();
  // For a sequence the given name is a stem: each frame adds an underscore, a four-digit number
  // from 0000 and the extension.
  EXPECT_EQ((*seq)["names"], Json::array({"boy_walk_0000.png", "boy_walk_0001.png", "boy_walk_0002.png"}));
  // Work in progress may sit in the destination, but under a name with a leading dot.
  for (const std::string& n : out_.Names()) EXPECT_EQ(n[0], '.') << n << " is in place before the commit";

  auto done = batches_.Commit(*batch, "");
  ASSERT_TRUE(done.ok()) << done.error().message();
  // One gif and three pictures make four paths.
  EXPECT_EQ((*done)["paths"].size(), 4u);
  EXPECT_EQ(out_.Names(),
            (std::vector<std::string>{"boy_run.gif", "boy_walk_0000.png", "boy_walk_0001.png", "boy_walk_0002.png"}));
  EXPECT_EQ(orvane::testing::DecodeClip(out_ / "boy_walk_0001.png").frames.size(), 1u);
}

TEST_F(Batches, ACancelledBatchLeavesNothing) {
  auto batch = batches_.Open(out_.path());
  ASSERT_TRUE(batch.ok());
  ASSERT_TRUE(batches_.EndFile(Start(*batch, Spec("mp4", "a.mp4", 2), 2)).ok());
  ASSERT_TRUE(batches_.EndFile(Start(*batch, Spec("png-sequence", "b", 3), 3)).ok());
  // The batch now holds three kinds of work: a finished file, a finished sequence and a file with
  // 2 of its 4 frames. Cancel has to clear them all.
  std::string running = Start(*batch, Spec("webm", "c.webm", 4), 2);
  batches_.Cancel(*batch);
  EXPECT_TRUE(out_.Names().empty());
  std::string late = Frame(2);
  // Index 2 is the next one due, so the refusal comes from the cancel and not from the order.
  EXPECT_FALSE(batches_.AddFrame(running, 2, late).ok()) << "a cancelled file takes no more frames";
}

// Exports a reloaded page left unfinished give way to new ones; exports in
// use are never cut short.
TEST_F(Batches, AbandonedExportsGiveWayAndLiveOnesAreKept) {
  std::vector<std::string> open;
  std::vector<std::string> files;
  for (size_t i = 0; i < kMaxOpenExports; ++i) {
    auto b = batches_.Open(out_.path());
    ASSERT_TRUE(b.ok());
    open.push_back(*b);
    // Each batch gets a file and one frame, so it counts as in use when the next Open looks for
    // room.
    files.push_back(Start(*b, Spec("gif", "f" + std::to_string(i) + ".gif", 3), 1));
  }
  auto refused = batches_.Open(out_.path());
  ASSERT_FALSE(refused.ok()) << "all four are in use";
  EXPECT_EQ(refused.error().message(), "too many exports at once");

  // With a limit of zero milliseconds a batch counts as abandoned at once, which tests the giving
  // way without a long wait.
  ExportBatches quick([this] { return Result<std::string>(scratch_ / "exports2"); }, std::chrono::milliseconds(0));
  std::vector<std::string> quickFiles;
  for (size_t i = 0; i < kMaxOpenExports; ++i) {
    auto b = quick.Open(out_.path());
    ASSERT_TRUE(b.ok());
    auto f = quick.BeginFile(*b, Spec("gif", "q" + std::to_string(i) + ".gif", 3));
    ASSERT_TRUE(f.ok());
    quickFiles.push_back(*f);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // distinct last-use times
  }
  auto fresh = quick.Open(out_.path());
  ASSERT_TRUE(fresh.ok()) << fresh.error().message();
  std::string frame = Frame(0);
  EXPECT_FALSE(quick.AddFrame(quickFiles[0], 0, frame).ok()) << "the oldest gave way";
  // The frame is built anew, so the check does not depend on what the refused call did with the
  // buffer.
  frame = Frame(0);
  // One place was needed, so just the oldest batch went; the second oldest still takes frames.
  EXPECT_TRUE(quick.AddFrame(quickFiles[1], 0, frame).ok());
  for (const std::string& b : open) batches_.Cancel(b);
}

TEST_F(Batches, ADownloadOfSeveralFilesIsOneZipGoneOnceReleased) {
  auto batch = batches_.Open("");
  ASSERT_TRUE(batch.ok());
  ASSERT_TRUE(batches_.EndFile(Start(*batch, Spec("apng", "a_idle.png", 2), 2)).ok());
  ASSERT_TRUE(batches_.EndFile(Start(*batch, Spec("gif", "a_run.gif", 2), 2)).ok());
  auto done = batches_.Commit(*batch, "a.zip");
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ((*done)["name"], "a.zip");
  // This batch is fetched through Download, which gives the path of the packed file, rather than
  // looked up in out_.
  auto download = batches_.Download(*batch);
  ASSERT_TRUE(download.ok());
  std::ifstream in(download->first, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string zip = bytes.str();
  // A zip starts with the signature of its first local file header.
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\3\4", 4));
  // Entry names stand uncompressed in a zip, so a plain search finds them.
  EXPECT_NE(zip.find("a_idle.png"), std::string::npos);
  EXPECT_NE(zip.find("a_run.gif"), std::string::npos);
  EXPECT_EQ(zip.size(), (*done)["size"].get<size_t>());
  // unzip checks every entry's CRC.
  const std::string check = "unzip -tq '" + download->first + "' > /dev/null 2>&1";
  // On a machine without unzip this step is left out instead of failing.
  if (std::system("command -v unzip > /dev/null 2>&1") == 0) EXPECT_EQ(std::system(check.c_str()), 0);

  // After a commit Cancel acts as the release: the packed file is deleted and the batch can no
  // longer be downloaded.
  batches_.Cancel(*batch);
  EXPECT_FALSE(fs::exists(download->first));
  EXPECT_FALSE(batches_.Download(*batch).ok());
}

TEST_F(Batches, RefusesToReplaceUnlessAskedAndOddNames) {
  { std::ofstream(out_ / "a.gif") << "old"; }
  auto batch = batches_.Open(out_.path());
  ASSERT_TRUE(batch.ok());
  auto refused = batches_.BeginFile(*batch, Spec("gif", "a.gif", 1));
  // The refusal comes when the file begins, before a frame has been sent.
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find(kFileExists), std::string::npos);
  // These would leave the folder, reach into a subfolder, look like a hidden work file, break a
  // line, or name nothing.
  for (const char* bad : {"../a.gif", "a/b.gif", ".hidden.gif", "a\nb.gif", ""})
    EXPECT_FALSE(batches_.BeginFile(*batch, Spec("gif", bad, 1)).ok()) << bad;

  ExportFileSpec again = Spec("gif", "a.gif", 1);
  again.replace = true;
  ASSERT_TRUE(batches_.EndFile(Start(*batch, again, 1)).ok());
  ASSERT_TRUE(batches_.Commit(*batch, "").ok());
  // The old content was the text "old", which is no GIF, so one decoded frame proves the
  // replacement.
  EXPECT_EQ(orvane::testing::DecodeClip(out_ / "a.gif").frames.size(), 1u);
}

TEST_F(Batches, AFrameThatArrivesEarlyWaitsForItsTurn) {
  auto batch = batches_.Open(out_.path());
  ASSERT_TRUE(batch.ok());
  std::string file = Start(*batch, Spec("apng", "a.png", 2), 0);
  // Starts as an error so that a thread that did not store its result fails the test. It is read
  // after join(), which makes the access from two threads orderly.
  Status second = Error("not sent");
  // Needs its own thread: the call waits until frame 0 is in, and frame 0 is sent by the main
  // thread.
  std::thread early([&] {
    std::string f = Frame(1);
    second = batches_.AddFrame(file, 1, f);
  });
  // Gives the other thread time to arrive first. If it is slower, the frames simply come in order
  // and the test still passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string f = Frame(0);
  ASSERT_TRUE(batches_.AddFrame(file, 0, f).ok());
  early.join();
  EXPECT_TRUE(second.ok()) << second.error().message();
  std::string again = Frame(1);
  EXPECT_FALSE(batches_.AddFrame(file, 1, again).ok()) << "a frame is taken once";
  // The refused repeat has not harmed the file, which still ends with its two frames.
  ASSERT_TRUE(batches_.EndFile(file).ok());
}
