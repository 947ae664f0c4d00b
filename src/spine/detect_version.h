// Finds the Spine version that wrote a skeleton file, JSON or binary, by
// looking at the start of the file only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"

namespace orvane {

// How much of a skeleton is looked at; anything later is never seen.
inline constexpr std::size_t kVersionSampleSize = 65536;

inline constexpr const char* kUnknownVersion = "unknown";

// The version text as found (4.1.23, 3.8.99, 4.2), or "unknown" when nothing
// matches. Fails only when the file cannot be opened or read.
Result<std::string> DetectVersion(const std::string& path);

// The same rules applied to a sample already in memory (at most the first
// kVersionSampleSize bytes of the file).
std::string DetectVersionInSample(std::string_view sample);

// Opens the file and reads the sample with a single read.
Result<std::string> ReadVersionSample(const std::string& path);

}  // namespace orvane
