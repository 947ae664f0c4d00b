#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/fake_context.h"
#include "router/router.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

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
  HttpResponse Get(const std::string& path) { return ServeAsset(HttpRequest{"GET", path}, &ctx); }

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
    EXPECT_EQ(r.body, c.body);
    auto it = r.headers.find("Content-Type");
    EXPECT_EQ(it == r.headers.end() ? "" : it->second, c.type);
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
  EXPECT_EQ(Get("/spine-assets/" + (root / "Art/hero/a+b.png").string()).body, "plus");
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
