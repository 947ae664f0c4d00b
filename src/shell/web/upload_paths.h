// Where a browser's dropped files land: a folder for this run under the
// cache, one sub-folder per drop ("batch"), and below it each file's path
// relative to what was dropped. Every name comes from the page and is
// checked before anything touches the disk.
#pragma once

#include <cstdint>
#include <string>

#include "support/files.h"
#include "support/json.h"
#include "support/result.h"

namespace orvane {

// Largest single file a drop may upload (page images of big atlases fit).
inline constexpr uint64_t kMaxUploadBytes = 256ull << 20;
inline constexpr size_t kMaxUploadDepth = 32;

// <AppConfigDir>/cache/uploads; nothing is created.
Result<std::string> UploadsFolder();

// <AppConfigDir>/cache/uploads/<runId>; nothing is created.
Result<std::string> UploadRunFolder(const std::string& runId);

// Creates the run folder and locks it for as long as the claim lives, so the
// folder a live process is writing can be told apart from the library's kept drops.
Result<FileLock> ClaimUploadRun(const std::string& runFolder);

// Removes the run folders under uploadsFolder that no live process holds and
// under which the library (the page's saved state, any member) names no
// path: drops the user removed from the list, or that a crashed run left.
// Answers how many went.
size_t SweepUploadRuns(const std::string& uploadsFolder, const Json& library);

// runFolder/batch, after checking the batch name: 1 to 64 letters, digits,
// "-" or "_".
Result<std::string> UploadBatchFolder(const std::string& runFolder, const std::string& batch);

// batchFolder/relative, after checking the relative path: "/"-separated
// names, none empty, "." or "..", none holding "\", a control character or
// more than 255 bytes, at most kMaxUploadDepth deep.
Result<std::string> UploadFilePath(const std::string& batchFolder, const std::string& relative);

}  // namespace orvane
