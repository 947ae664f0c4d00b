/*
 * Turns version text into a SemVer, writes one back as text and ranks two of them. Parse cuts off
 * the build part, then the pre-release part, and hands the pieces to ParseNumber and
 * ParseIdentifiers, whose errors it wraps with the whole input text. CompareSemVer relies on what
 * Parse has checked: numeric pre-release identifiers have no leading zeros, so digit strings of
 * any length can be ranked without converting them. A SemVer filled in by hand has no such
 * guarantee.
 */
#include "support/semver.h"

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsIdentifierChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty parts are kept, so "1..2" gives three pieces and "" gives one empty piece; ParseNumber and
// ParseIdentifiers then reject stray dots by refusing an empty piece.
std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

Result<uint64_t> ParseNumber(std::string_view s, const char* what) {
  if (!IsDigits(s)) return Error(std::string(what) + " is not a number");
  if (s.size() > 1 && s[0] == '0') return Error(std::string(what) + " has a leading zero");
  uint64_t value = 0;
  for (char c : s) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 a digit 5 passes and gives the 64-bit maximum, while a digit 6 lowers
    // the bound to 1844674407370955160 and fails.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return Error(std::string(what) + " is too large");
    value = value * 10 + digit;
  }
  return value;
}

Result<std::vector<std::string>> ParseIdentifiers(std::string_view s, bool prerelease) {
  const char* what = prerelease ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  for (std::string_view id : SplitDots(s)) {
    if (id.empty()) return Error(std::string("empty ") + what + " identifier");
    for (char c : id)
      if (!IsIdentifierChar(c)) return Error(std::string("invalid character in ") + what);
    // Numeric pre-release identifiers compare as numbers, so "01" would be ambiguous.
    if (prerelease && IsDigits(id) && id.size() > 1 && id[0] == '0')
      return Error("numeric pre-release identifier has a leading zero");
    out.emplace_back(id);
  }
  return out;
}

int CompareNumericText(const std::string& a, const std::string& b) {
  // Both are digit strings without leading zeros: longer is larger.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // At equal length, text order is numeric order: "12" against "19" is settled here, "9" against
  // "10" by size above.
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int CompareIdentifier(const std::string& a, const std::string& b) {
  bool na = IsDigits(a), nb = IsDigits(b);
  if (na && nb) return CompareNumericText(a, b);
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  // Plain byte order, so upper-case letters rank below lower-case ones: "RC" comes before "alpha".
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <class T>
int Three(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

Result<SemVer> SemVer::Parse(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return Error("invalid semantic version \"" + std::string(text) + "\": " + why);
  };
  if (text.empty()) return fail("empty");

  std::string_view core = text;
  std::string_view pre, build;
  bool hasPre = false, hasBuild = false;
  // The plus is cut first because build metadata may hold dashes: in "1.2.3+a-b" the dash must not
  // start a pre-release.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    hasBuild = true;
  }
  // The first dash splits; later ones belong to the identifier, so "1.2.3-a-b" has the pre-release
  // "a-b".
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    hasPre = true;
  }

  auto numbers = SplitDots(core);
  if (numbers.size() != 3) return fail("expected three dot-separated numbers");
  SemVer v;
  const char* names[3] = {"major", "minor", "patch"};
  uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = ParseNumber(numbers[i], names[i]);
    if (!n) return fail(n.error().message());
    *fields[i] = *n;
  }
  // The flag decides, not the text: "1.2.3-" has an empty pre-release, which must reach
  // ParseIdentifiers to be refused.
  if (hasPre) {
    auto ids = ParseIdentifiers(pre, true);
    if (!ids) return fail(ids.error().message());
    v.prerelease = std::move(*ids);
  }
  if (hasBuild) {
    auto ids = ParseIdentifiers(build, false);
    if (!ids) return fail(ids.error().message());
    v.build = std::move(*ids);
  }
  return v;
}

std::string SemVer::String() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    s += lead;
    for (size_t i = 0; i < ids.size(); ++i) s += (i ? "." : "") + ids[i];
  };
  join('-', prerelease);
  join('+', build);
  return s;
}

int CompareSemVer(const SemVer& a, const SemVer& b) {
  if (int c = Three(a.major, b.major)) return c;
  if (int c = Three(a.minor, b.minor)) return c;
  if (int c = Three(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty())
    return Three(a.prerelease.empty() ? 1 : 0, b.prerelease.empty() ? 1 : 0);
  size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i)
    if (int c = CompareIdentifier(a.prerelease[i], b.prerelease[i])) return c;
  // The shared identifiers are equal here, so the longer list wins: "1.0.0-rc" ranks below
  // "1.0.0-rc.1".
  return Three(a.prerelease.size(), b.prerelease.size());
}

}  // namespace orvane
