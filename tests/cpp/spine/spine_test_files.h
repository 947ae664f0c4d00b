// Small Spine-like files for the import tests, written into a TempDir.
#pragma once

#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace orvane::testing {

// A JSON skeleton head naming its version.
inline std::string JsonSkeleton(const std::string& version = "4.1.23") {
  return "{\n\"skeleton\": {\n\t\"hash\": \"oo0dBSCqNHM\",\n\t\"spine\": \"" + version + "\",\n\t\"x\": -152.5\n}}";
}

// A 4.x binary skeleton head: 8-byte hash, length byte, version text.
inline std::string BinarySkeleton(const std::string& version = "4.1.23") {
  return std::string("\xa2\x8d\x1d\x05\x20\xaa\x34\x73", 8) + static_cast<char>(version.size() + 1) + version +
         std::string("\xc3\x18\x80\x01\xc3\x17\x00\x00\x43", 9);
}

// An atlas with one header block per page.
inline std::string Atlas(const std::vector<std::string>& pages, const std::string& extra = "") {
  std::string out;
  for (const auto& p : pages) out += "\n" + p + "\n\tsize: 64, 64\n" + extra + "body\n\tbounds: 0, 0, 8, 8\n";
  return out;
}

}  // namespace orvane::testing
