/*
 * Checks how extraction options become the tool's argument list, how byte counts are written, and
 * how a folder is summed up. The argument cases start from one base request, change a few options
 * and compare the complete list, order included. The folder cases build a small tree in a
 * temporary folder, run AnalyzeFolder on it and compare the counts and the size text. That text
 * follows the same form as the byte table, so a change of format shows up in both places.
 */
#include "extraction/build_cli.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The base has no pattern and no Unity version; a case that wants them sets them itself.
ExtractionOptions Request(std::string preset) {
  ExtractionOptions o;
  o.ActivePreset = std::move(preset);
  o.Types = {"Texture2D", "TextAsset"};
  o.Decompress = true;
  o.MaxTasks = 1;
  return o;
}

TEST(BuildCLICommand, ArgumentListsForEachCase) {
  struct Case {
    const char* name;
    ExtractionOptions options;
    Args want;
  };
  std::vector<Case> cases;

  ExtractionOptions spine = Request("spine");
  spine.Regex = ".*hero [0-9]+.*";
  // The pattern stays one list element, blank included, because the list is not split by a shell.
  cases.push_back({"spine with a pattern holding a blank", spine,
                   {"tool.dll", "in", "-o", "out", "-t", "Texture2D,TextAsset", "--decompress-to-disk",
                    "--max-export-tasks", "1", "--filter-with-regex", "--filter-by-name", ".*hero [0-9]+.*"}});

  ExtractionOptions spineOwnTypes = Request("spine");
  spineOwnTypes.Types = {"Mesh"};  // the spine list is fixed
  spineOwnTypes.Decompress = false;
  // Zero leaves the task option out altogether.
  spineOwnTypes.MaxTasks = 0;
  cases.push_back({"spine ignores Types; no decompress, no task count", spineOwnTypes,
                   {"tool.dll", "in", "-o", "out", "-t", "Texture2D,TextAsset"}});

  ExtractionOptions live2d = Request("live2d");
  live2d.Types = {};
  // The live2d list has no task option for this negative count.
  live2d.MaxTasks = -4;
  live2d.UnityVersion = "2019.4.1f1";
  cases.push_back({"live2d", live2d,
                   {"tool.dll", "in", "-m", "live2d", "-o", "out", "--l2d-group-option", "fileName",
                    "--l2d-search-by-filename", "--decompress-to-disk", "--unity-version", "2019.4.1f1"}});

  ExtractionOptions custom = Request("custom");
  custom.Types = {"AudioClip", "Mesh"};
  custom.MaxTasks = 8;
  cases.push_back({"custom passes its types", custom,
                   {"tool.dll", "in", "-o", "out", "-t", "AudioClip,Mesh", "--decompress-to-disk",
                    "--max-export-tasks", "8"}});

  ExtractionOptions customNone = Request("custom");
  // With no types the -t option goes too, rather than standing there without a value.
  customNone.Types = {};
  cases.push_back({"custom without types", customNone,
                   {"tool.dll", "in", "-o", "out", "--decompress-to-disk", "--max-export-tasks", "1"}});

  // The request still carries two types, yet the expected list has no -t: an unknown preset does
  // not pass them on.
  ExtractionOptions upper = Request("Spine");  // names compare exactly
  cases.push_back({"unknown preset", upper,
                   {"tool.dll", "in", "-o", "out", "--decompress-to-disk", "--max-export-tasks", "1"}});

  for (const auto& c : cases) EXPECT_EQ(BuildCLICommand("tool.dll", c.options, "in", "out"), c.want) << c.name;

  // An empty tool path still leads the list; the run then fails in the tool.
  EXPECT_EQ(BuildCLICommand("", Request("spine"), "in", "out").front(), "");
}

// The printed line is for reading: joined with blanks, the pattern "a b" looks like two arguments.
// It also starts with dotnet, which the returned list leaves out.
TEST(BuildCLICommand, PrintsTheFullCommandUnquoted) {
  ExtractionOptions o = Request("spine");
  o.Regex = "a b";
  ::testing::internal::CaptureStdout();
  BuildCLICommand("t.dll", o, "/in", "/out");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Full Command: dotnet t.dll /in -o /out -t Texture2D,TextAsset --decompress-to-disk "
            "--max-export-tasks 1 --filter-with-regex --filter-by-name a b\n");
}

TEST(FormatBytes, Table) {
  struct Case {
    int64_t n;
    const char* want;
  };
  // Below 1024 the text starts with a blank and has no decimals. 1048575 / 1024 is 1023.999, still
  // in KB, and rounds to 1024.00; the largest int64 is just under 8 * 2^60.
  const Case cases[] = {
      {0, " 0 B"},
      {512, " 512 B"},
      {1023, " 1023 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1024.00 KB"},  // unit by integer division, number rounded
      {1048576, "1.00 MB"},
      {int64_t{5} << 30, "5.00 GB"},
      {std::numeric_limits<int64_t>::max(), "8.00 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBytes(c.n), c.want) << c.n;
}

class AnalyzeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs out of each other's folders.
    root_ = fs::temp_directory_path() / ("orvane-analyze-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // A locked folder cannot be emptied, so its rights come back before the removal. The error
    // code absorbs the failure in tests that have no such folder.
    fs::permissions(root_ / "tree" / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  void Write(const fs::path& p, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'a');
  }
  fs::path root_;
};

TEST_F(AnalyzeFolderTest, CountsFoldersFilesAndSize) {
  Write(root_ / "tree" / "a.bin", 1000);
  Write(root_ / "tree" / "sub" / "b.bin", 536);
  fs::create_directories(root_ / "tree" / "empty");
  auto s = AnalyzeFolder((root_ / "tree").string());
  ASSERT_TRUE(s.ok()) << s.error().message();
  // The start folder counts: tree, sub and empty make 3. The sizes add up to 1000 + 536 = 1536
  // bytes.
  EXPECT_EQ(s->FolderCount, 3);
  EXPECT_EQ(s->FileCount, 2);
  EXPECT_EQ(s->TotalSize, "1.50 KB");
}

TEST_F(AnalyzeFolderTest, EmptyFolder) {
  auto s = AnalyzeFolder(root_.string());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->FolderCount, 1);
  EXPECT_EQ(s->FileCount, 0);
  EXPECT_EQ(s->TotalSize, " 0 B");
}

TEST_F(AnalyzeFolderTest, FileAsStart) {
  Write(root_ / "one.bin", 700);
  auto s = AnalyzeFolder((root_ / "one.bin").string());
  ASSERT_TRUE(s.ok());
  // A file as the start adds no folder, not even the one it lies in.
  EXPECT_EQ(s->FolderCount, 0);
  EXPECT_EQ(s->FileCount, 1);
  EXPECT_EQ(s->TotalSize, " 700 B");
}

TEST_F(AnalyzeFolderTest, MissingFails) {
  auto missing = AnalyzeFolder((root_ / "nope").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find((root_ / "nope").string()), std::string::npos);
}

TEST_F(AnalyzeFolderTest, UnreadableInnerFolderFails) {
  // Root ignores folder rights, so the failure could not be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  Write(root_ / "tree" / "locked" / "x.bin", 1);
  fs::permissions(root_ / "tree" / "locked", fs::perms::none);
  // One unreadable folder fails the whole call instead of giving a total that is too small.
  EXPECT_FALSE(AnalyzeFolder((root_ / "tree").string()).ok());
}

}  // namespace
}  // namespace orvane
