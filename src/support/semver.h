// Semantic Versioning 2.0.0: strict parsing ("MAJOR.MINOR.PATCH", optional
// "-pre.release" and "+build.metadata", no leading "v", no leading zeros in
// numbers) and precedence, where build metadata never counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace orvane {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> prerelease;
  std::vector<std::string> build;

  static Result<SemVer> Parse(std::string_view text);

  // Canonical text: "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5".
  std::string String() const;
};

// Precedence: negative when a ranks below b, 0 when equal, positive above.
int CompareSemVer(const SemVer& a, const SemVer& b);

inline bool operator<(const SemVer& a, const SemVer& b) { return CompareSemVer(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return CompareSemVer(a, b) > 0; }

}  // namespace orvane
