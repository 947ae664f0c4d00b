// The library lasts in library.json: a second PageSession on the same file
// (a restart) finds what the first one set; a file that cannot be understood
// is moved aside, not written over; one that cannot be read is left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/page_session.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Holds a library path inside a subfolder that SetUp does not create, so a first Set also has to
// create the folder.
class LibraryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvane-library-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run that was cut short could
    // otherwise be loaded as the library.
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "Orvane" / "library.json").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Answers the file's bytes unchanged. A file that cannot be opened gives an empty string, not a
  // failure.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Plants a file before a session is opened on it. The stream closes within the statement, so the
  // text is complete when the session reads it.
  void Write(const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Finds moved files by the start of their name and leaves the rest of it open. The parent folder
  // must exist, as directory_iterator throws otherwise.
  std::vector<fs::path> Aside() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
      if (e.path().filename().string().rfind("library.json.unreadable-", 0) == 0) out.push_back(e.path());
    return out;
  }
  fs::path dir;
  std::string path;
};

TEST_F(LibraryFileTest, WhatWasSetIsFoundAfterARestart) {
  const Json library = Json::parse(R"j({
    "assets": [{"id": "raptor-pro", "skelFile": {"path": "/art/raptor/raptor-pro.json"}, "addedAt": 5},
               {"id": "coin-pro", "skelFile": {"path": "/drops/coin-pro.json"}}],
    "activeId": "coin-pro",
    "viewMode": "SPINE",
    "viewStates": {"coin-pro": {"zoom": 2.5, "currentSkin": "gold", "tracks": {"0": {"animation": "spin", "loop": true}}}},
    "background": {"color": "#336699", "opacity": 80, "effect": "frosted", "strength": 40},
    "imports": [{"path": "/art/raptor", "how": "folder"}, {"path": "/art", "how": "tree"}, {"path": "/drops", "how": "drop"}],
    "recentFolders": [{"path": "/art/raptor", "how": "folder", "at": 3}, {"path": "/art", "how": "tree", "at": 4}]
  })j");
  {
    // The scope ends this session before the file is read, as a restart would.
    PageSession first(path);
    ASSERT_TRUE(first.Set(library));
  }
  const Json onDisk = Json::parse(Read(path));
  // The version belongs to the file alone: Get below equals library, which has no such member.
  EXPECT_EQ(onDisk["version"], kLibraryVersion);

  PageSession second(path);
  EXPECT_EQ(second.Get(), library);
  EXPECT_EQ(second.loadProblem(), "");

  // Clearing keeps the background and the recent folders, and lasts too.
  ASSERT_TRUE(second.Clear());
  // Opened on the same path to show that Clear wrote its result and did not just change the second
  // session's memory.
  PageSession third(path);
  Json cleared = third.Get();
  EXPECT_EQ(cleared["assets"], Json::array());
  EXPECT_EQ(cleared["activeId"], nullptr);
  EXPECT_EQ(cleared["viewStates"], Json::object());
  EXPECT_EQ(cleared["imports"], Json::array());
  EXPECT_EQ(cleared["background"], library["background"]);
  EXPECT_EQ(cleared["recentFolders"], library["recentFolders"]);
}

TEST_F(LibraryFileTest, AFileThatCannotBeUnderstoodIsMovedAsideBeforeAnyWrite) {
  // The rows fail for different reasons: JSON that breaks off, a missing version, version 2, and a
  // known version whose assets are an object where a list is needed.
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"not JSON", "{\"version\": 1, \"assets\": ["},
      {"no version", R"({"assets": []})"},
      {"a newer version", R"({"version": 2, "assets": []})"},
      {"a member of the wrong shape", R"({"version": 1, "assets": {"id": "x"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with no folder, so the single moved file counted below cannot stem from the
    // case before.
    fs::remove_all(fs::path(path).parent_path());
    Write(c.text);
    PageSession session(path);
    EXPECT_EQ(session.Get(), EmptyLibrary());
    EXPECT_NE(session.loadProblem(), "");
    // Looked up before any Set, which shows that opening the session already moved the file.
    std::vector<fs::path> aside = Aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(Read(aside[0]), c.text);
    ASSERT_TRUE(session.Set(Json::parse(R"({"activeId": "new"})")));
    // Read again after the write: the new library goes to the original path and the moved file
    // keeps its bytes.
    EXPECT_EQ(Read(aside[0]), c.text);
    EXPECT_EQ(PageSession(path).Get()["activeId"], "new");
  }
}

// A folder or a FIFO where the file should be cannot be read (even by root;
// a FIFO without a writer must not hang the start): nothing is written in
// its place and it is not moved.
TEST_F(LibraryFileTest, AFileThatCannotBeReadIsNeverOverwritten) {
  const struct {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing and get the path as an
    // argument.
    void (*make)(const std::string& path);
  } cases[] = {
      {"a folder", [](const std::string& p) { fs::create_directories(fs::path(p) / "kept"); }},
      {"a FIFO",
       [](const std::string& p) {
         // mkfifo does not create missing parent folders.
         fs::create_directories(fs::path(p).parent_path());
         // A failed assertion here leaves the lambda, not the test around it.
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(fs::path(path).parent_path());
    c.make(path);
    // Asks for the type without opening the path, as opening a FIFO for reading would block until
    // a writer came.
    const fs::file_type kind = fs::symlink_status(path).type();
    PageSession session(path);
    EXPECT_EQ(session.Get(), EmptyLibrary());
    EXPECT_NE(session.loadProblem(), "");
    // The valid state is refused because it cannot be stored; success here would promise the page
    // something a restart loses.
    EXPECT_FALSE(session.Set(Json::parse(R"({"assets": []})")).ok());
    EXPECT_EQ(fs::symlink_status(path).type(), kind);
    EXPECT_TRUE(Aside().empty());
  }
}

TEST_F(LibraryFileTest, AMissingFileStartsEmptyAndIsWrittenOnTheFirstChange) {
  PageSession session(path);
  EXPECT_EQ(session.Get(), EmptyLibrary());
  // Opening a session must not create the file; the first successful Set does.
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(session.Set(Json::parse(R"({"viewMode": "SPINE"})")));
  EXPECT_EQ(PageSession(path).Get()["viewMode"], "SPINE");
}

}  // namespace
}  // namespace orvane
