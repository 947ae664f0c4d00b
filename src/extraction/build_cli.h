// The extraction request, the argument list handed to the AssetStudio command
// line (run through dotnet), and the survey of a source folder the page makes
// before it queues work.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace orvane {

// One extraction request as the page sends it; copied into every task made
// from it.
struct ExtractionOptions {
  std::string InputPath;
  std::string OutputPath;
  std::string ActivePreset;  // "spine", "live2d" or "custom"
  std::vector<std::string> Types;
  std::string UnityVersion;  // empty for none
  std::string Regex;         // name filter, empty for none
  std::string FilterByName;  // carried, never part of the command
  bool Decompress = false;
  int64_t MaxTasks = 0;  // 0 or less keeps the tool's own default
};

void to_json(Json& j, const ExtractionOptions& o);
// Missing or null members keep their zero values.
void from_json(const Json& j, ExtractionOptions& o);

struct FolderSummary {
  int64_t FolderCount = 0;  // the starting folder included
  int64_t FileCount = 0;
  std::string TotalSize;  // formatBytes of the summed sizes
};

void to_json(Json& j, const FolderSummary& s);

// The tool's arguments for one run over input into output, dllPath first.
// Also prints "Full Command: dotnet ..." to standard output.
std::vector<std::string> BuildCLICommand(const std::string& dllPath, const ExtractionOptions& options,
                                         const std::string& input, const std::string& output);

// Counts folders and files under path and sums the files' sizes. Any walk
// error (missing start, unreadable folder) fails the whole survey.
Result<FolderSummary> AnalyzeFolder(const std::string& path);

// " 512 B", "1.50 KB", "1024.00 KB" (the unit comes from integer division).
std::string formatBytes(int64_t n);

// Depth-first walk: the start first, each folder's entries in byte order,
// links never followed (a link to a folder is visited as a plain entry).
// visit answers false to skip a folder's contents. The first error of an
// lstat of the start or of a folder listing ends the walk.
struct WalkEntry {
  std::string path;
  bool isDir = false;
};
Status walkTree(const std::string& root, const std::function<bool(const WalkEntry&)>& visit);

// The last element of path, trailing slashes ignored ("/" for the root).
std::string baseName(const std::string& path);
// Everything before the last element, trailing slashes ignored.
std::string dirName(const std::string& path);

// Writes one whole line to standard output; lines from several threads never
// interleave.
void consoleLine(const std::string& line);

}  // namespace orvane
