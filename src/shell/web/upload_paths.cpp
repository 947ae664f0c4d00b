/*
 * Builds and checks the paths uploads are written to, and uses file locks to tell run folders in
 * use from abandoned ones. A caller goes from run folder to batch folder to file path, each built
 * on the one before; of these steps only the claim creates folders. ClaimUploadRun and
 * SweepUploadRuns both take the lock in the uploads folder first and a run folder's lock second,
 * and must keep that order.
 */
#include "shell/web/upload_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "remote/cache_paths.h"
#include "support/paths.h"

namespace orvane {

namespace {

Error Refused(const std::string& what, const std::string& name, const std::string& why) {
  return Error("upload " + what + " \"" + name + "\" refused: " + why);
}

}  // namespace

Result<std::string> UploadsFolder() {
  Result<std::string> app = AppConfigDir();
  if (!app.ok()) return app.error();
  return JoinPath(JoinPath(*app, "cache"), "uploads");
}

Result<std::string> UploadRunFolder(const std::string& runId) {
  Result<std::string> uploads = UploadsFolder();
  if (!uploads.ok()) return uploads.error();
  return JoinPath(*uploads, runId);
}

namespace {

constexpr const char* kUploadsLock = ".lock";

}  // namespace

Result<FileLock> ClaimUploadRun(const std::string& runFolder) {
  const std::string uploads = std::filesystem::path(runFolder).parent_path().string();
  // The shared lock file lives in this folder, so the folder has to exist first.
  if (Status st = MakeFolderAll(uploads, 0755); !st.ok()) return st.error();
  Result<FileLock> all = FileLock::Acquire(JoinPath(uploads, kUploadsLock));
  if (!all.ok()) return all.error();
  if (Status st = MakeFolderAll(runFolder, 0755); !st.ok()) return st.error();
  // The shared lock is let go on return, after the run's own lock has been tried, so a sweep
  // cannot come between.
  return FileLock::Acquire(runFolder, false);
}

namespace {

void CollectStrings(const Json& value, std::vector<std::string>& out) {
  if (value.is_string()) out.push_back(value.get<std::string>());
  else if (value.is_array() || value.is_object())
    for (const auto& item : value) CollectStrings(item, out);
}

}  // namespace

size_t SweepUploadRuns(const std::string& uploadsFolder, const Json& library) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(uploadsFolder, ec)) return 0;
  // The same lock a new run takes between creating its folder and claiming
  // it, so no run is swept in that moment.
  Result<FileLock> all = FileLock::Acquire(JoinPath(uploadsFolder, kUploadsLock));
  if (!all.ok()) return 0;
  std::vector<std::string> named;
  CollectStrings(library, named);
  size_t removed = 0;
  for (fs::directory_iterator it(uploadsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, which the loop condition tests: one unreadable entry is skipped and does
    // not end the sweep.
    std::error_code kind;
    if (!it->is_directory(kind) || kind) continue;
    const std::string run = it->path().string();
    // The slash keeps a run "7" from being saved by a path under "71/". The match is on text, so
    // the library must spell the folder as uploadsFolder does.
    const std::string prefix = run + "/";
    if (std::any_of(named.begin(), named.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; })) continue;
    // Held to the end of this pass, so the run stays locked while it is removed.
    Result<FileLock> idle = FileLock::Acquire(run, false);
    if (!idle.ok()) continue;  // a live process writes there
    std::error_code gone;
    fs::remove_all(run, gone);
    if (!gone) ++removed;
  }
  return removed;
}

Result<std::string> UploadBatchFolder(const std::string& runFolder, const std::string& batch) {
  if (batch.empty() || batch.size() > 64) return Refused("batch", batch, "it must hold 1 to 64 characters");
  for (char c : batch) {
    // Without "/" and "." in the set, a batch is a single name and cannot be "..".
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return Refused("batch", batch, "only letters, digits, \"-\" and \"_\" are allowed");
  }
  return JoinPath(runFolder, batch);
}

Result<std::string> UploadFilePath(const std::string& batchFolder, const std::string& relative) {
  if (relative.find('\\') != std::string::npos) return Refused("path", relative, "it holds a backslash");
  size_t depth = 0;
  size_t start = 0;
  // With <=, a trailing slash yields one more, empty name, so "a/" counts as two. For "a/b" start
  // goes 0, 2, 4 and stops past the size of 3.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    if (name.size() > 255) return Refused("path", relative, "a name is longer than 255 bytes");
    // Unsigned, because UTF-8 bytes from 0x80 up could be negative as plain char and pass for
    // control characters.
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7f) return Refused("path", relative, "it holds a control character");
    // The file's own name counts too: 31 folders and a file pass, 32 folders and a file do not.
    if (++depth > kMaxUploadDepth) return Refused("path", relative, "it is nested too deep");
    start = end + 1;
  }
  // Empty, ".", "..", absolute and drive names, and a result outside the
  // folder are refused here.
  Result<std::string> file = AssetFilePath(batchFolder, relative);
  if (!file.ok()) return file.error();
  return file;
}

}  // namespace orvane
