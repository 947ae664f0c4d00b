/*
 * Checks how version text is parsed, printed and ranked, with tables of literal versions.
 * SemVer::Parse turns text into a value or an error; String prints that value and CompareSemVer
 * gives the sign of the order between two of them.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SemVerTest, ParsesStrictlyAndPrintsCanonically) {
  struct Case {
    const char* text;
    bool valid;
    const char* canonical;
  };
  // The two 20-digit rows sit on either side of the 64-bit unsigned limit: 18446744073709551615 is
  // the largest value that fits, and one more must be an error, not wrap to 0.
  const Case cases[] = {
      {"1.0.3", true, "1.0.3"},
      {"0.0.0", true, "0.0.0"},
      {"1.0.3-rc.1", true, "1.0.3-rc.1"},
      {"1.0.3-0.a-b.7+build.007", true, "1.0.3-0.a-b.7+build.007"},  // build may carry leading zeros
      {"18446744073709551615.0.0", true, "18446744073709551615.0.0"},
      {"1.0.03", false, ""},
      {"01.0.3", false, ""},
      {"v1.0.3", false, ""},
      {"1.0", false, ""},
      {"1.0.3.4", false, ""},
      {"1.0.3-", false, ""},
      {"1.0.3-rc..1", false, ""},
      {"1.0.3-01", false, ""},  // numeric pre-release identifier with a leading zero
      {"1.0.3+", false, ""},
      {"1.0.3-rc_1", false, ""},
      {" 1.0.3", false, ""},
      {"18446744073709551616.0.0", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    auto v = SemVer::Parse(c.text);
    EXPECT_EQ(v.ok(), c.valid) << c.text;
    // Reads the value only when parsing succeeded as expected; a wrong verdict has already been
    // reported above.
    if (v.ok() && c.valid) EXPECT_EQ(v->String(), c.canonical);
  }
}

// Plain text order would fail here: "beta.11" sorts before "beta.2" and "1.0.10" before "1.0.4",
// so numeric parts must compare as numbers.
TEST(SemVerTest, RanksByPrecedence) {
  // Each version ranks strictly below the next (the ladder of semver.org, plus extras).
  const char* ladder[] = {
      "0.9.9",       "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.2",
      "1.0.3-rc.1",  "1.0.3",        "1.0.4",         "1.0.10",           "1.2.0",
      "2.0.0",
  };
  // Stops one short of the end because each step also reads i + 1: 16 entries give 15 pairs.
  for (size_t i = 0; i + 1 < std::size(ladder); ++i) {
    auto lo = SemVer::Parse(ladder[i]);
    auto hi = SemVer::Parse(ladder[i + 1]);
    ASSERT_TRUE(lo.ok() && hi.ok()) << ladder[i] << " " << ladder[i + 1];
    EXPECT_LT(CompareSemVer(*lo, *hi), 0) << ladder[i] << " < " << ladder[i + 1];
    EXPECT_GT(CompareSemVer(*hi, *lo), 0) << ladder[i + 1] << " > " << ladder[i];
  }
}

TEST(SemVerTest, IgnoresBuildMetadata) {
  auto a = SemVer::Parse("1.0.3+linux.7");
  auto b = SemVer::Parse("1.0.3+windows.1");
  auto c = SemVer::Parse("1.0.3");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(CompareSemVer(*a, *b), 0);
  EXPECT_EQ(CompareSemVer(*a, *c), 0);
}

}  // namespace
}  // namespace orvane
