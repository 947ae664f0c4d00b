// Temporary folders and small Spine-like files for the import tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-spine-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes rel (creating its folders) and answers its full path.
  std::string Write(const std::string& rel, const std::string& content) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }

 private:
  std::string path_;
};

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
