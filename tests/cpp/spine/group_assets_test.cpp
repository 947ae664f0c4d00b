/*
 * Checks how a list of file paths becomes asset records: a file accepted as a skeleton gives one
 * record, joined with an atlas, the pages that atlas names and a version. The main table writes
 * small files into a temporary folder, runs GroupFilesIntoAssets with standard output diverted,
 * and compares one summary line per record, so order and count matter as well as content. The
 * smaller functions are tested directly too: reading page names and the premultiplied flag from an
 * atlas, building asset URLs, taking a path's extension and listing a folder.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "common/response_body.h"
#include "router/router.h"
#include "spine/group_assets.h"
#include "spine_test_files.h"

namespace orvane {
namespace {

using testing::Atlas;
using testing::BinarySkeleton;
using testing::JsonSkeleton;
using testing::TempDir;

// The comma goes in only once something has been written, so an empty list gives an empty string
// and shows up as "png=[]" in a summary.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ",") + s;
  return out;
}

// One line per record with the fields grouping decides.
std::string Summary(const SpineMetadata& m) {
  // Only file names go into the summary, because full paths contain the temporary folder and could
  // not be written down in a table. PathsAndUrls checks the paths.
  std::vector<std::string> pngs;
  for (const auto& f : m.pngFiles) pngs.push_back(f.name);
  return m.id + " bin=" + (m.isBinary ? "1" : "0") + " skel=" + m.skelFile.name + " atlas=" + m.atlasFile.name +
         " png=[" + Join(pngs) + "] missing=[" + Join(m.missingPng) + "] pma=" + (m.defaultPMA ? "1" : "0") +
         " v=" + m.version;
}

// A skeleton takes the atlas that shares its name, and otherwise the first atlas of the input.
// With c.atlas, a.json, b.json and a.atlas, "a" gets a.atlas and "b" falls back to c.atlas. Pages
// are looked for beside the chosen atlas, and a page name that climbs out of that folder is
// reported as missing even if the file is there.
TEST(GroupFilesIntoAssets, Cases) {
  // The bin flag needs both the exact extension .skel and content that was not recognised as JSON.
  // So hero.SKEL with binary content and hero.skel with JSON content both give bin=0, while an
  // empty or unreadable .skel still gives bin=1.
  const std::string bin = BinarySkeleton("4.1.23");
  // A .json file is dropped when it can be read and holds no skeleton object with a version, as
  // with package.json, whose "skeleton" is a plain string. One that cannot be read stays in the
  // result with an empty version, which differs from the "unknown" of a readable file without a
  // version.
  const std::string json = JsonSkeleton("4.1.23");
  // Compared as a whole: the path goes into the input list but no file is written, so grouping
  // meets a name it cannot open.
  const std::string absent = "\x01(not created)";
  const std::string unlisted = "\x02";  // written, but not in the input list
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // in input order
    std::vector<std::string> expected;
  } cases[] = {
      {"binary skeleton with its atlas",
       {{"hero.skel", bin}, {"hero.atlas", Atlas({"hero.png"})}, {"hero.png", "png"}},
       {"hero bin=1 skel=hero.skel atlas=hero.atlas png=[hero.png] missing=[] pma=0 v=4.1.23"}},
      {"json and binary skeleton of one name",
       {{"hero.json", json}, {"hero.skel", bin}, {"hero.atlas", Atlas({"hero.png"})}, {"hero.png", "png"}},
       {"hero bin=0 skel=hero.json atlas=hero.atlas png=[hero.png] missing=[] pma=0 v=4.1.23",
        "hero bin=1 skel=hero.skel atlas=hero.atlas png=[hero.png] missing=[] pma=0 v=4.1.23"}},
      {"one foreign atlas serves every skeleton",
       {{"a.json", json}, {"b.json", json}, {"x.atlas", Atlas({"x.png"})}},
       {"a bin=0 skel=a.json atlas=x.atlas png=[] missing=[x.png] pma=0 v=4.1.23",
        "b bin=0 skel=b.json atlas=x.atlas png=[] missing=[x.png] pma=0 v=4.1.23"}},
      {"same-named atlases",
       {{"a.json", json}, {"b.json", json}, {"a.atlas", Atlas({})}, {"b.atlas", Atlas({})}},
       {"a bin=0 skel=a.json atlas=a.atlas png=[] missing=[] pma=0 v=4.1.23",
        "b bin=0 skel=b.json atlas=b.atlas png=[] missing=[] pma=0 v=4.1.23"}},
      {"fallback is the first atlas of the input",
       {{"c.atlas", Atlas({})}, {"a.json", json}, {"b.json", json}, {"a.atlas", Atlas({})}},
       {"a bin=0 skel=a.json atlas=a.atlas png=[] missing=[] pma=0 v=4.1.23",
        "b bin=0 skel=b.json atlas=c.atlas png=[] missing=[] pma=0 v=4.1.23"}},
      {"upper-case .SKEL is a skeleton but not binary",
       {{"hero.SKEL", bin}, {"hero.atlas", Atlas({})}},
       {"hero bin=0 skel=hero.SKEL atlas=hero.atlas png=[] missing=[] pma=0 v=4.1.23"}},
      {".skel holding JSON", {{"hero.skel", json}}, {"hero bin=0 skel=hero.skel atlas= png=[] missing=[] pma=0 v=4.1.23"}},
      {"missing page",
       {{"hero.json", json}, {"hero.atlas", Atlas({"p1.png", "p2.png"})}, {"p1.png", "png"}},
       {"hero bin=0 skel=hero.json atlas=hero.atlas png=[p1.png] missing=[p2.png] pma=0 v=4.1.23"}},
      {"pages in a sub-folder are found beside the atlas, listed or only on disk",
       {{"hero.json", json}, {"hero.atlas", Atlas({"images/p1.png", "images/p2.png", "images/p3.png"})},
        {"images/p1.png", "png"}, {"images/p2.png", unlisted + "png"}},
       {"hero bin=0 skel=hero.json atlas=hero.atlas png=[images/p1.png,images/p2.png] missing=[images/p3.png] pma=0 v=4.1.23"}},
      {"a page name that leaves the atlas's folder is missing even when the file exists",
       {{"sub/hero.json", json}, {"sub/hero.atlas", Atlas({"../p1.png", "x/../../p1.png"})}, {"p1.png", unlisted + "png"}},
       {"hero bin=0 skel=hero.json atlas=hero.atlas png=[] missing=[../p1.png,x/../../p1.png] pma=0 v=4.1.23"}},
      {"premultiplied atlas",
       {{"hero.json", json}, {"hero.atlas", Atlas({"hero.png"}, "\tpma: true\n")}, {"hero.png", "png"}},
       {"hero bin=0 skel=hero.json atlas=hero.atlas png=[hero.png] missing=[] pma=1 v=4.1.23"}},
      {"only atlases and pages", {{"hero.atlas", Atlas({"hero.png"})}, {"hero.png", "png"}}, {}},
      {"hero.atlas.txt is no atlas",
       {{"hero.json", json}, {"hero.atlas.txt", Atlas({})}},
       {"hero bin=0 skel=hero.json atlas= png=[] missing=[] pma=0 v=4.1.23"}},
      {"unreadable skeletons",
       {{"gone.skel", absent}, {"gone.json", absent}},
       {"gone bin=1 skel=gone.skel atlas= png=[] missing=[] pma=0 v=",
        "gone bin=0 skel=gone.json atlas= png=[] missing=[] pma=0 v="}},
      {"empty skeleton", {{"empty.skel", ""}}, {"empty bin=1 skel=empty.skel atlas= png=[] missing=[] pma=0 v=unknown"}},
      {"JSON that holds no skeleton is no asset",
       {{"hero.json", json},
        {"package.json", "{\"name\": \"spine-demo\", \"version\": \"4.1.23\", \"skeleton\": \"hero\"}"},
        {"x.json", "{}"},
        {"nested.json", "{\"skeleton\": {\"meta\": {\"spine\": 1}}}"},
        {"padded.json", " \n{ \"skeleton\" : { \"hash\": \"}\", \"spine\" : \"3.8.99\" } }"}},
       {"hero bin=0 skel=hero.json atlas= png=[] missing=[] pma=0 v=4.1.23",
        "padded bin=0 skel=padded.json atlas= png=[] missing=[] pma=0 v=3.8.99"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const auto& [name, content] : c.files) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // Content "\x02png" writes "png" to disk and leaves the path out of the input, which shows
      // that pages are also found on disk.
      if (content.rfind(unlisted, 0) == 0) {
        dir.Write(name, content.substr(unlisted.size()));
        continue;
      }
      if (content != absent) dir.Write(name, content);
      paths.push_back(dir / name);
    }
    std::ostringstream silenced;
    // The old buffer has to go back before silenced is destroyed at the end of this turn, or
    // std::cout would keep a pointer to a buffer that is gone.
    auto* old = std::cout.rdbuf(silenced.rdbuf());
    auto records = GroupFilesIntoAssets(paths);
    std::cout.rdbuf(old);
    std::vector<std::string> got;
    for (const auto& m : records) got.push_back(Summary(m));
    EXPECT_EQ(got, c.expected) << c.label;
    for (const auto& m : records) {
      EXPECT_TRUE(m.hasSkel) << c.label;
      // The flag and the file entry must agree, since a reader of the record may test either one.
      EXPECT_EQ(m.hasAtlas, !m.atlasFile.empty()) << c.label;
    }
  }
}

// The page hero.png does not exist beside the atlas, so it can only be matched by name among the
// listed files. Two of them carry that name in other folders, and the input order decides between
// them.
TEST(GroupFilesIntoAssets, PathsAndUrls) {
  TempDir dir;
  std::string skel = dir.Write("hero.json", JsonSkeleton());
  std::string atlas = dir.Write("hero.atlas", Atlas({"hero.png"}));
  std::string early = dir.Write("a/hero.png", "old");
  std::string late = dir.Write("b/hero.png", "new");
  std::ostringstream silenced;
  auto* old = std::cout.rdbuf(silenced.rdbuf());
  auto records = GroupFilesIntoAssets({early, skel, late, atlas});
  std::cout.rdbuf(old);
  // Guards records[0] below, which would be read out of bounds if grouping gave nothing.
  ASSERT_EQ(records.size(), 1u);
  const SpineMetadata& m = records[0];
  EXPECT_EQ(m.skelFile.path, skel);
  EXPECT_EQ(m.skelFile.url, AssetURL(skel));
  EXPECT_EQ(m.atlasFile.path, atlas);
  ASSERT_EQ(m.pngFiles.size(), 1u);
  EXPECT_EQ(m.pngFiles[0].name, "hero.png");
  EXPECT_EQ(m.pngFiles[0].path, late);  // the later of two same-named files
  EXPECT_EQ(m.pngFiles[0].url, AssetURL(late));
}

TEST(GroupFilesIntoAssets, AnnouncesJsonContentOnStandardOutput) {
  TempDir dir;
  std::vector<std::string> paths = {dir.Write("hero.skel", JsonSkeleton()), dir.Write("b.json", JsonSkeleton()),
                                    dir.Write("c.skel", BinarySkeleton())};
  std::ostringstream captured;
  auto* old = std::cout.rdbuf(captured.rdbuf());
  GroupFilesIntoAssets(paths);
  std::cout.rdbuf(old);
  EXPECT_EQ(captured.str(),
            "INFO [hero.skel]: Detected JSON content in file with .skel extension. Forcing JSON loader.\n"
            "INFO [b.json]: Detected JSON content in file with .json extension. Forcing JSON loader.\n");
}

// The atlas is recognised by its name alone, so a folder called hero.atlas is still attached to
// the record. Failing to read it only leaves the page lists empty and the premultiplied flag off;
// the skeleton is not lost. Nothing is printed for a binary skeleton, so standard output is left
// as it is.
TEST(GroupFilesIntoAssets, UnreadableAtlasKeepsTheAtlas) {
  TempDir dir;
  std::filesystem::create_directory(dir / "hero.atlas");  // opens, but cannot be read
  auto records = GroupFilesIntoAssets({dir.Write("hero.skel", BinarySkeleton()), dir / "hero.atlas"});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].hasAtlas);
  EXPECT_EQ(records[0].atlasFile.name, "hero.atlas");
  EXPECT_FALSE(records[0].defaultPMA);
  EXPECT_TRUE(records[0].pngFiles.empty());
  EXPECT_TRUE(records[0].missingPng.empty());
}

TEST(GroupFilesIntoAssets, RealExports) {
  // Each export folder holds one skeleton in both forms and a straight and a
  // premultiplied atlas; neither atlas shares the skeleton's name, so the
  // first atlas of the listing (coin-pma.atlas sorts before coin.atlas) is used.
  const std::map<std::string, std::string> versions = {
      {"3.8", "3.8.55"}, {"4.0", "4.0.31"}, {"4.1", "4.1.17"}, {"4.2", "4.2.22"}};
  // Sorting puts "coin-pma.atlas" first because '-' (0x2d) comes before '.' (0x2e). The same order
  // puts coin-pro.json ahead of coin-pro.skel, which fixes the order of the two records.
  for (const auto& [line, v] : versions) {
    std::string folder = std::string(ORVANE_FIXTURES) + "/spine/" + line + "/coin";
    std::ostringstream silenced;
    auto* old = std::cout.rdbuf(silenced.rdbuf());
    auto records = GroupFilesIntoAssets(ListFolderFiles(folder));
    std::cout.rdbuf(old);
    // The 3.8 atlas format has no premultiplied-alpha header line.
    const std::string pma = line == "3.8" ? "0" : "1";
    std::vector<std::string> got;
    for (const auto& m : records) got.push_back(Summary(m));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "coin-pro bin=0 skel=coin-pro.json atlas=coin-pma.atlas png=[coin-pma.png] missing=[] pma=" +
                           pma + " v=" + v,
                       "coin-pro bin=1 skel=coin-pro.skel atlas=coin-pma.atlas png=[coin-pma.png] missing=[] pma=" +
                           pma + " v=" + v}))
        << line;
    // Grouping does not pick the straight atlas here, so it is read directly to show that its flag
    // really is off.
    EXPECT_EQ(parsePngsFromAtlas(folder + "/coin.atlas"), std::vector<std::string>{"coin.png"});
    EXPECT_FALSE(checkPMAInAtlas(folder + "/coin.atlas"));
  }
  EXPECT_EQ(parsePngsFromAtlas(std::string(ORVANE_FIXTURES) + "/spine/4.1/spineboy/spineboy-pma.atlas"),
            std::vector<std::string>{"spineboy-pma.png"});
}

// Every line that ends in ".png" once the blanks around it are trimmed counts as a page, even a
// region name such as head.png. A missing file gives an empty list rather than an error.
TEST(ParsePngsFromAtlas, Lines) {
  // The limit lies between 65535 and 65536 characters. The full line ends the scan, so b.png after
  // it is not reached but a.png is kept; substr(1) makes it one shorter, and both names come back.
  const std::string longLine(65536, 'a');
  struct Case {
    const char* label;
    std::string content;
    std::vector<std::string> expected;
  } cases[] = {
      {"CRLF and blanks", "\r\n  hero.png \r\nsize: 1,1\r\n", {"hero.png"}},
      {"letter case kept", "Hero.PNG\n", {"Hero.PNG"}},
      {"regions ending in .png count, other images do not", "p.png\nhead.png\n  bounds: 1\nq.jpg\nr.webp\n",
       {"p.png", "head.png"}},
      {"last line without line feed", "a.png\nb.png", {"a.png", "b.png"}},
      {"an over-long line ends the scan", "a.png\n" + longLine + "\nb.png\n", {"a.png"}},
      {"a line just below the limit does not",
       "a.png\n" + longLine.substr(1) + "\nb.png\n", {"a.png", "b.png"}},
  };
  TempDir dir;
  int i = 0;
  for (const Case& c : cases)
    EXPECT_EQ(parsePngsFromAtlas(dir.Write("a" + std::to_string(i++) + ".atlas", c.content)), c.expected) << c.label;
  EXPECT_TRUE(parsePngsFromAtlas(dir / "missing.atlas").empty());
}

// The match is on exact text: a space after the colon is optional, but a space before it or an
// upper-case TRUE turns the flag off. A file that cannot be opened counts as not premultiplied.
TEST(CheckPMAInAtlas, ExactSpellings) {
  const std::pair<std::string, bool> cases[] = {
      {"page.png\npma: true\n", true},
      {"page.png\npma:true\n", true},
      {"page.png\npremultiplyAlpha: true\n", true},
      {"page.png\npremultiplyAlpha:true\n", true},
      {"page.png\npma: TRUE\n", false},
      {"page.png\npma : true\n", false},
      {"page.png\npma: false\n", false},
      {"page.png\n", false},
  };
  TempDir dir;
  int i = 0;
  for (const auto& [content, expected] : cases)
    EXPECT_EQ(checkPMAInAtlas(dir.Write("a" + std::to_string(i++) + ".atlas", content)), expected) << content;
  EXPECT_FALSE(checkPMAInAtlas(dir / "missing.atlas"));
}

// Slashes are escaped too, so a whole path becomes one segment after /spine-assets/. Escaping
// works byte by byte: the accented letter in the fifth case is two bytes in UTF-8 and becomes
// %C3%A9. Changing the set of characters left as they are changes the URLs stored in records.
TEST(AssetURL, EscapesThePathAsOneSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/a/hero.png", "/spine-assets/%2Fhome%2Fa%2Fhero.png"},
      {"/My Art/hero.json", "/spine-assets/%2FMy%20Art%2Fhero.json"},
      {"/k/AZaz09-_.~$&+:=@", "/spine-assets/%2Fk%2FAZaz09-_.~$&+:=@"},
      {"/k/%?#;,!'()*", "/spine-assets/%2Fk%2F%25%3F%23%3B%2C%21%27%28%29%2A"},
      {"/k/h\xc3\xa9ro.png", "/spine-assets/%2Fk%2Fh%C3%A9ro.png"},
      // A backslash is part of a file name here, not a separator.
      {"/k/a\\b.png", "/spine-assets/%2Fk%2Fa%5Cb.png"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(AssetURL(path), url) << path;
}

// A round trip: the URL made from a path is handed to the route, which must undo the escaping and
// find the same file. The names hold a blank, '#', '%', '?', ';' and a backslash, characters that
// would be lost or misread if the two sides disagreed.
TEST(AssetURL, TheAssetRouteServesTheFile) {
  TempDir dir;
  for (std::string name : {"My Art/hero #1.png", "h\xc3\xa9ros/100%.png", "odd/a\\b;c?.png"}) {
    std::string path = dir.Write(name, "bytes of " + name);
    HttpRequest request;
    request.path = AssetURL(path);
    HttpResponse response = ServeAsset(request, nullptr);
    EXPECT_EQ(response.status, 200) << name;
    EXPECT_EQ(ResponseBody(response), "bytes of " + name) << name;
  }
}

// A dot in a folder name does not count, so /a.d/hero has no extension. A name that starts with
// its only dot is all extension, and letter case is kept, which is why .SKEL and .skel can be told
// apart.
TEST(PathExtension, LastDotOfTheLastElement) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/hero.skel", ".skel"}, {"/a/hero.atlas.txt", ".txt"}, {"/a/hero", ""},
      {"/a.d/hero", ""},         {"/a/hero.SKEL", ".SKEL"},     {"/a/.json", ".json"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(PathExtension(path), ext) << path;
}

// Names sort by byte value: 'B' (0x42), '_' (0x5f), then 'a' (0x61). The real folder "sub" and its
// content are left out, but a link to a folder is listed like a file. The order matters to
// grouping, which falls back to the first atlas it is given.
TEST(ListFolderFiles, SortedFilesOnly) {
  TempDir dir;
  for (std::string name : {"b.json", "B.json", "a.atlas", "_x.png"}) dir.Write(name, "x");
  dir.Write("sub/inner.json", "x");
  std::filesystem::create_symlink(dir / "sub", dir / "link");
  EXPECT_EQ(ListFolderFiles(dir.path()),
            (std::vector<std::string>{dir / "B.json", dir / "_x.png", dir / "a.atlas", dir / "b.json", dir / "link"}));
  EXPECT_TRUE(ListFolderFiles(dir / "missing").empty());
}

}  // namespace
}  // namespace orvane
