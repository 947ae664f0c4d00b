// The asset route as the browser gets it: over real loopback HTTP.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/memory.h"
#include "web/web_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

class WebRouteTest : public WebShellTest {
 protected:
  void SetUp() override {
    WebShellTest::SetUp();
    root = fs::temp_directory_path() / ("orvane-web-route-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before any request.
    std::ofstream(root / "digits.json") << "0123456789";
  }
  void TearDown() override {
    fs::remove_all(root);
    WebShellTest::TearDown();
  }
  // The path goes in as it is, without percent-encoding, so names used here must need none. An
  // absolute path gives a double slash, as in /spine-assets//tmp/x.
  std::string Url(const fs::path& p) { return "/spine-assets/" + p.string(); }
  httplib::Result Fetch(const fs::path& p, httplib::Headers headers = {}) {
    headers.emplace("X-Orvane-Token", shell->token());
    headers.emplace("Host", HostHeader());
    return Get(Url(p), headers);
  }

  fs::path root;
};

TEST_F(WebRouteTest, ALargeFileStreamsWithFlatMemory) {
  const fs::path big = root / "big.skel";
  const uint64_t size = 300ull << 20;
  ASSERT_TRUE(testing::MakeSparseFile(big.string(), size));
  Fetch(root / "digits.json");  // the server is accepting and its workers exist
  // Measured after one small request, so that what the workers and first use take is not counted
  // as growth.
  long before = testing::ResidentKiB();
  testing::ResetPeakResident();
  httplib::Client cli("127.0.0.1", shell->port());
  uint64_t received = 0;
  auto r = cli.Get(Url(big).c_str(), {{"X-Orvane-Token", shell->token()}, {"Host", HostHeader()}},
                   [&](const char*, size_t n) {
                     // Client and server share this process, so the bytes are counted and dropped:
                     // keeping them would add 300 MiB to the peak being measured.
                     received += n;
                     return true;
                   });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(size));
  EXPECT_EQ(received, size);
  // Reading it whole would take 300 MiB at least; a stream takes its buffers.
  EXPECT_LT(testing::PeakResidentKiB() - before, 64 * 1024);
}

// The file has bytes 0 to 9. The suffix -3 starts at 10 - 3 = 7 and gives 7-9; a start of 20 lies
// past byte 9 and gets 416 with the size alone. Of two Range headers the first counts. An empty
// contentRange means the header is absent.
TEST_F(WebRouteTest, RangesAndValidatorsOverHttp) {
  const fs::path file = root / "digits.json";
  auto first = Fetch(file);
  ASSERT_TRUE(first);
  const std::string tag = first->get_header_value("ETag");
  const std::string date = first->get_header_value("Last-Modified");
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
    std::string body, contentRange;
  } cases[] = {
      {"no range", {}, 200, "0123456789", ""},
      {"one range", {{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
      {"suffix", {{"Range", "bytes=-3"}}, 206, "789", "bytes 7-9/10"},
      {"several ranges: whole file", {{"Range", "bytes=0-1,5-6"}}, 200, "0123456789", ""},
      {"past the end", {{"Range", "bytes=20-"}}, 416, "", "bytes */10"},
      // Ranges the route ignores: the whole file, as the desktop answers them.
      {"end before start", {{"Range", "bytes=9-0"}}, 200, "0123456789", ""},
      {"not numbers", {{"Range", "bytes=a-b"}}, 200, "0123456789", ""},
      {"another unit", {{"Range", "items=0-1"}}, 200, "0123456789", ""},
      {"no range at all", {{"Range", "bytes="}}, 200, "0123456789", ""},
      {"past 64 bits", {{"Range", "bytes=99999999999999999999-"}}, 200, "0123456789", ""},
      {"two Range headers", {{"Range", "bytes=0-1"}, {"Range", "bytes=2-3"}}, 206, "01", "bytes 0-1/10"},
      {"ETag match", {{"If-None-Match", tag}}, 304, "", ""},
      {"Last-Modified match", {{"If-Modified-Since", date}}, 304, "", ""},
      {"ETag mismatch", {{"If-None-Match", "\"x\""}}, 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Fetch(file, c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange);
  }
}

// With the token these ranges give 200 or 416, as the table above shows; without it each must be
// 403, so the answer tells nothing about the file.
TEST_F(WebRouteTest, ARangeNeverComesBeforeTheTokenCheck) {
  for (const char* range : {"bytes=9-0", "bytes=a-b", "bytes=20-"}) {
    SCOPED_TRACE(range);
    auto r = Get(Url(root / "digits.json"), {{"Host", HostHeader()}, {"Range", range}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
  }
}

TEST_F(WebRouteTest, SpecialFilesAre404AndNulIs400) {
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // plain open would tie up a worker.
  ASSERT_EQ(::mkfifo((root / "f.atlas").c_str(), 0600), 0);
  // More requests for the FIFO than the server has workers: none may hang.
  for (int i = 0; i < 70; ++i) {
    auto r = Fetch(root / "f.atlas");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 404);
  }
  // All three exist, so the 404 is for what they are: a directory, an endless device and an empty
  // one.
  for (const fs::path& p : {root, fs::path("/dev/zero"), fs::path("/dev/null")}) {
    auto r = Fetch(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << p;
  }
  // %00 decodes to a NUL byte, where a C string ends: cut there, the path would name the existing
  // digits.json.
  auto nul = Get(Url(root / "digits.json") + "%00", Auth());
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->status, 400);
  EXPECT_EQ(nul->body, "Invalid path encoding\n");
}

}  // namespace
}  // namespace orvane
