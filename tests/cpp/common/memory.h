// Large files and the process's resident memory, for tests that check
// memory stays flat however large a file is.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace orvane::testing {

inline long StatusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

inline long ResidentKiB() { return StatusKiB("VmRSS"); }
inline long PeakResidentKiB() { return StatusKiB("VmHWM"); }

// A file of `size` zero bytes that takes no disk space (sparse) yet is read
// for real.
inline bool MakeSparseFile(const std::string& path, uint64_t size) {
  { std::ofstream create(path); }
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

// Starts the peak over from the current size.
inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace orvane::testing
