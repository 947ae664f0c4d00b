#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <gio/gio.h>

#include <filesystem>
#include <fstream>

#include "common/fake_context.h"
#include "common/memory.h"
#include "common/response_body.h"
#include "router/router.h"
#include "router/span_stream.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string Body(const HttpResponse& r) { return ResponseBody(r); }

std::string HeaderOf(const HttpResponse& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? "" : it->second;
}

class AssetRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("orvane-route-" + std::to_string(::getpid()));
    fs::create_directories(root / "Art" / "hero");
    fs::create_directories(root / "Art" / "x");
    std::ofstream(root / "Art/hero/hero.png") << "PNGDATA";
    std::ofstream(root / "Art/hero/hero.atlas") << "atlas";
    std::ofstream(root / "Art/hero/HERO.PNG") << "upper";
    std::ofstream(root / "Art/hero/hero.json") << "{}";
  }
  void TearDown() override { fs::remove_all(root); }

  // "/spine-assets/" plus the path with every '/' escaped.
  std::string Escaped(const std::string& rel) {
    std::string p = (root / rel).string(), out;
    for (char c : p) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return "/spine-assets/" + out;
  }
  HttpResponse Get(const std::string& path, std::map<std::string, std::string> headers = {}) {
    return ServeAsset(HttpRequest{"GET", path, std::move(headers)}, &ctx);
  }

  fs::path root;
  testing::FakeContext ctx;
};

TEST_F(AssetRouteTest, ServesEscapedAndUnescapedPaths) {
  struct Case {
    std::string path;
    int status;
    std::string body;
    std::string type;
  } cases[] = {
      {Escaped("Art/hero/hero.png"), 200, "PNGDATA", "image/png"},
      {"/spine-assets/" + (root / "Art/hero/hero.atlas").string(), 200, "atlas", ""},
      {"/spine-assets/" + (root / "Art/hero/HERO.PNG").string(), 200, "upper", ""},
      {"/spine-assets/" + (root / "Art/x/../hero/hero.json").string(), 200, "{}", ""},
      {"/spine-assets/" + (root / "Art/hero").string(), 404, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpResponse r = Get(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Body(r), c.body);
    EXPECT_EQ(HeaderOf(r, "Content-Type"), c.type);
  }
}

TEST_F(AssetRouteTest, LogsTheDecodedPathAndMissingFiles) {
  std::string file = (root / "Art/hero/hero.png").string();
  Get(Escaped("Art/hero/hero.png"));
  auto logs = ctx.eventsNamed("link:log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].data[0]["level"], "info");
  EXPECT_EQ(logs[0].data[0]["message"], "ORVANE ASSET REQUEST: " + file);

  // The banner carries the decoded path, the error line the cleaned one.
  std::string folder = (root / "Art/x/../hero").string();
  Get("/spine-assets/" + folder);
  logs = ctx.eventsNamed("link:log");
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[1].data[0]["message"], "ORVANE ASSET REQUEST: " + folder);
  EXPECT_EQ(logs[2].data[0]["level"], "error");
  EXPECT_EQ(logs[2].data[0]["message"], "FILE NOT FOUND: " + (root / "Art/hero").string());
}

TEST_F(AssetRouteTest, MalformedEscapeAnswers400WithoutEvent) {
  for (std::string bad : {"/spine-assets/a%zz.png", "/spine-assets/a%2", "/spine-assets/%"}) {
    HttpResponse r = Get(bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "Invalid path encoding\n");
  }
  EXPECT_TRUE(ctx.events().empty());
}

TEST_F(AssetRouteTest, BarePrefixIsTheCurrentFolder) {
  HttpResponse r = Get("/spine-assets/");
  EXPECT_EQ(r.status, 404);
  auto logs = ctx.eventsNamed("link:log");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].data[0]["message"], "FILE NOT FOUND: .");
}

TEST_F(AssetRouteTest, PlusStaysPlus) {
  std::ofstream(root / "Art/hero/a+b.png") << "plus";
  EXPECT_EQ(Body(Get("/spine-assets/" + (root / "Art/hero/a+b.png").string())), "plus");
}

TEST_F(AssetRouteTest, RangesAnswerExactlyThePartOrTheWholeFile) {
  std::ofstream(root / "Art/hero/digits.json") << "0123456789";
  const std::string path = "/spine-assets/" + (root / "Art/hero/digits.json").string();
  const std::string tag = HeaderOf(Get(path), "ETag");
  struct Case {
    std::string range, ifRange;
    int status;
    std::string body, contentRange;
  } cases[] = {
      {"bytes=0-3", "", 206, "0123", "bytes 0-3/10"},
      {"bytes=7-", "", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", "", 206, "89", "bytes 8-9/10"},
      {"bytes=5-100", "", 206, "56789", "bytes 5-9/10"},
      {"bytes=-50", "", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=2-2", tag, 206, "2", "bytes 2-2/10"},
      // Several ranges, other units, nonsense or a stale If-Range: the whole file.
      {"bytes=0-1,4-5", "", 200, "0123456789", ""},
      {"items=0-1", "", 200, "0123456789", ""},
      {"bytes=5-2", "", 200, "0123456789", ""},
      {"bytes=x-", "", 200, "0123456789", ""},
      {"bytes=a-b", "", 200, "0123456789", ""},
      {"items=0-1", "", 200, "0123456789", ""},
      {"bytes=", "", 200, "0123456789", ""},
      {"bytes=99999999999999999999-", "", 200, "0123456789", ""},
      {"bytes=0-3", "\"stale\"", 200, "0123456789", ""},
      {"bytes=10-", "", 416, "", "bytes */10"},
      {"bytes=-0", "", 416, "", "bytes */10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range + " / " + c.ifRange);
    std::map<std::string, std::string> headers = {{"range", c.range}};
    if (!c.ifRange.empty()) headers["if-range"] = c.ifRange;
    HttpResponse r = Get(path, headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Body(r), c.body);
    EXPECT_EQ(HeaderOf(r, "Content-Range"), c.contentRange);
  }
}

TEST_F(AssetRouteTest, ValidatorsAnswerNotModifiedOnAMatch) {
  const fs::path file = root / "Art/hero/hero.atlas";
  const std::string path = "/spine-assets/" + file.string();
  HttpResponse first = Get(path);
  const std::string tag = HeaderOf(first, "ETag"), date = HeaderOf(first, "Last-Modified");
  ASSERT_FALSE(tag.empty());
  ASSERT_EQ(date.size(), 29u) << date;  // IMF-fixdate
  struct Case {
    std::string header, value;
    int status;
  } cases[] = {
      {"if-none-match", tag, 304},
      {"if-none-match", "\"other\", W/" + tag, 304},
      {"if-none-match", "*", 304},
      {"if-none-match", "\"other\"", 200},
      {"if-modified-since", date, 304},
      {"if-modified-since", "Sun, 06 Nov 1994 08:49:37 GMT", 200},
      {"if-modified-since", "not a date", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + ": " + c.value);
    HttpResponse r = Get(path, {{c.header, c.value}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Body(r), c.status == 304 ? "" : "atlas");
  }
  // A rewritten file no longer matches its old tag.
  std::ofstream(file) << "atlas, edited";
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
  HttpResponse edited = Get(path, {{"if-none-match", tag}});
  EXPECT_EQ(edited.status, 200);
  EXPECT_EQ(Body(edited), "atlas, edited");
}

TEST_F(AssetRouteTest, OnlyRegularFilesAreServed) {
  // Each would block or never end if opened and read like a file.
  ASSERT_EQ(::mkfifo((root / "Art/hero/pipe.atlas").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", root / "Art/hero/zero.skel");
  for (std::string target : {(root / "Art/hero/pipe.atlas").string(), (root / "Art/hero/zero.skel").string(),
                             std::string("/dev/null"), (root / "Art").string()}) {
    HttpResponse r = Get("/spine-assets/" + target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_FALSE(r.file) << target;
  }
}

TEST_F(AssetRouteTest, DecodedNulAnswers400) {
  const std::string file = (root / "Art/hero/hero.png").string();
  HttpResponse r = Get("/spine-assets/" + file + "%00.txt");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Invalid path encoding\n");
  EXPECT_TRUE(ctx.events().empty());
}

// The desktop scheme hands WebKit this stream: it must give exactly the span
// and keep memory flat however large the file.
TEST_F(AssetRouteTest, SpanStreamReadsThePartAndStaysFlat) {
  std::ofstream(root / "Art/hero/digits.json") << "0123456789";
  HttpResponse part = Get("/spine-assets/" + (root / "Art/hero/digits.json").string(), {{"range", "bytes=3-6"}});
  ASSERT_TRUE(part.file);
  GInputStream* stream = NewSpanStream(part.file);
  char buf[16] = {};
  gsize got = 0;
  ASSERT_TRUE(g_input_stream_read_all(stream, buf, sizeof buf, &got, nullptr, nullptr));
  EXPECT_EQ(std::string(buf, got), "3456");
  g_object_unref(stream);

  const fs::path big = root / "big.skel";
  const uint64_t size = 300ull << 20;  // sparse: no disk space, real reads
  ASSERT_TRUE(testing::MakeSparseFile(big.string(), size));
  HttpResponse whole = Get("/spine-assets/" + big.string());
  ASSERT_TRUE(whole.file);
  long before = testing::ResidentKiB();
  testing::ResetPeakResident();
  stream = NewSpanStream(whole.file);
  whole.file.reset();
  std::vector<char> chunk(1 << 20);
  uint64_t total = 0;
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, nullptr);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
  }
  g_object_unref(stream);
  EXPECT_EQ(total, size);
  EXPECT_LT(testing::PeakResidentKiB() - before, 64 * 1024);
}

TEST(CleanPath, Lexical) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"", "."},        {"/a//b/./c", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/../a", "/a"},
               {"a/../../b", "../b"}, {"/", "/"},              {"a/", "a"},          {"./", "."}};
  for (auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

struct MapFiles : BuiltinFiles {
  std::optional<std::string_view> Find(std::string_view path) const override {
    if (path == "index.html") return std::string_view("<html>");
    if (path == "assets/app.js") return std::string_view("js");
    return std::nullopt;
  }
};

TEST(Router, BuiltInFilesFirstThenAssetRoute) {
  MapFiles files;
  testing::FakeContext ctx;
  Router router(&files, [&] { return static_cast<Context*>(&ctx); });
  HttpResponse index = router.Handle({"GET", "/"});
  EXPECT_EQ(index.body, "<html>");
  EXPECT_EQ(index.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(router.Handle({"GET", "/assets/app.js"}).headers["Content-Type"], "text/javascript; charset=utf-8");

  HttpResponse missing = router.Handle({"GET", "/favicon.ico"});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
  EXPECT_TRUE(ctx.events().empty());
}

TEST(Router, NoContextBeforeStartStillServes) {
  Router router(nullptr, [] { return static_cast<Context*>(nullptr); });
  EXPECT_EQ(router.Handle({"GET", "/spine-assets/nope"}).status, 404);
}

}  // namespace
}  // namespace orvane
