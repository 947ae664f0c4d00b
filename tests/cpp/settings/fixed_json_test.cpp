/*
 * Checks the JSON writer and reader used for saved files, down to the exact bytes. Sample builds
 * one record that goes through WriteFixedJson in both layouts, is compared with golden text, and
 * is then read back with ParseJson to show that nothing is lost. The remaining tests cover finding
 * members by name in any case and the wording of read and parse errors.
 */
#include <gtest/gtest.h>

#include "support/fixed_json.h"

namespace orvane {
namespace {

// One record shaped like a remote source: escapes, an absent list, an empty
// list, a nested list of objects, an empty object.
Json Sample() {
  // Members are added in the order the golden texts list them. The writer is expected to keep that
  // order, so moving a line here breaks both layout cases.
  Json rule = Json::object();
  rule["id"] = "1700000000000";
  rule["label"] = "Alt <skin>";
  Json j = Json::object();
  j["id"] = "a<b>&c";
  j["name"] = "quote\" back\\ nl\n tab\t ctl\x01 é";
  j["active"] = true;
  j["folderPaths"] = nullptr;
  j["tags"] = Json::array();
  j["mappingRules"] = Json::array({rule});
  j["extra"] = Json::object();
  j["lastUpdated"] = -42;
  return j;
}

// The name becomes the suffix of the generated test name, so it must be unique and hold only
// letters, digits or underscores.
struct LayoutCase {
  const char* name;
  Json value;
  FixedLayout layout;
  std::string expected;
};

class FixedJsonLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FixedJsonLayout, WritesGoldenBytes) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(WriteFixedJson(c.value, c.layout), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Both, FixedJsonLayout,
    ::testing::Values(
        LayoutCase{"SettingsRecord", Sample(), FixedLayout::Settings,
                   "{\n"
                   "\"id\": \"a\\u003cb\\u003e\\u0026c\",\n"
                   "\"name\": \"quote\\\" back\\\\ nl\\n tab\\t ctl\\u0001 é\",\n"
                   "\"active\": true,\n"
                   "\"folderPaths\": null,\n"
                   "\"tags\": [],\n"
                   "\"mappingRules\": [\n"
                   "{\n"
                   "\"id\": \"1700000000000\",\n"
                   "\"label\": \"Alt \\u003cskin\\u003e\"\n"
                   "}\n"
                   "],\n"
                   "\"extra\": {},\n"
                   "\"lastUpdated\": -42\n"
                   "}"},
        LayoutCase{"RemotesList", Json::array({Sample()}), FixedLayout::Remotes,
                   "[\n"
                   "  {\n"
                   "    \"id\": \"a\\u003cb\\u003e\\u0026c\",\n"
                   "    \"name\": \"quote\\\" back\\\\ nl\\n tab\\t ctl\\u0001 é\",\n"
                   "    \"active\": true,\n"
                   "    \"folderPaths\": null,\n"
                   "    \"tags\": [],\n"
                   "    \"mappingRules\": [\n"
                   "      {\n"
                   "        \"id\": \"1700000000000\",\n"
                   "        \"label\": \"Alt \\u003cskin\\u003e\"\n"
                   "      }\n"
                   "    ],\n"
                   "    \"extra\": {},\n"
                   "    \"lastUpdated\": -42\n"
                   "  }\n"
                   "]"},
        LayoutCase{"RemotesEmptyFile", Json::array(), FixedLayout::Remotes, "[]"},
        LayoutCase{"RemotesNullFile", Json(nullptr), FixedLayout::Remotes, "null"},
        LayoutCase{"SettingsStringList", Json::array({"ALT", "&"}), FixedLayout::Settings,
                   "[\n\"ALT\",\n\"\\u0026\"\n]"},
        LayoutCase{"StrayByteReplaced", Json(std::string("a\xff" "b")), FixedLayout::Settings, "\"a\\ufffdb\""}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(FixedJson, WrittenTextReadsBackToTheSameValue) {
  for (FixedLayout layout : {FixedLayout::Settings, FixedLayout::Remotes}) {
    Result<Json> back = ParseJson(WriteFixedJson(Sample(), layout));
    // The assertion ends the test on a failed parse, before the result is dereferenced.
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, Sample());
  }
}

TEST(FixedJson, MembersMatchWithoutRegardToCase) {
  Json j = Json::parse(R"({"BaseURL": "u", "ACTIVE": true, "lastupdated": 7, "folderPaths": ["a"], "id": 5})");
  std::string url;
  bool active = false;
  int64_t updated = 0;
  std::optional<std::vector<std::string>> folders, rules;
  EXPECT_TRUE(ReadMember(j, "baseUrl", url).ok());
  EXPECT_TRUE(ReadMember(j, "active", active).ok());
  EXPECT_TRUE(ReadMember(j, "lastUpdated", updated).ok());
  EXPECT_TRUE(ReadMember(j, "FolderPaths", folders).ok());
  // The input has no such member. Reading it still succeeds and leaves the optional empty, so
  // absence is not an error.
  EXPECT_TRUE(ReadMember(j, "mappingRules", rules).ok());
  EXPECT_EQ(url, "u");
  EXPECT_TRUE(active);
  EXPECT_EQ(updated, 7);
  EXPECT_EQ(folders, std::vector<std::string>{"a"});
  EXPECT_FALSE(rules.has_value());
  EXPECT_EQ(FindMember(j, "nothing"), nullptr);

  std::string id;
  // Here the member exists but holds the number 5, so the type mismatch is an error that names the
  // member.
  Status wrong = ReadMember(j, "id", id);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "cannot read \"id\": expected a string, found number");
}

TEST(FixedJson, ParseErrorIsTheParserMessage) {
  Result<Json> r = ParseJson("{\"a\": ");
  ASSERT_FALSE(r.ok());
  // A search limited to position 0 is a prefix test, which leaves the rest of the parser's text
  // free to vary.
  EXPECT_EQ(r.error().message().rfind("parse error at line 1", 0), 0u) << r.error().message();
}

}  // namespace
}  // namespace orvane
