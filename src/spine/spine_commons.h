// The import flows the page calls: one folder or a few files picked in a
// dialog (answered at once), and the recursive scan of a folder tree that
// reports each asset through "asset_discovered" as it is found.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/records.h"
#include "support/service.h"

namespace orvane {

// Paces a scan's events so a large tree does not flood the page.
inline constexpr std::chrono::microseconds kScanPause{1000};

class SpineCommons : public ServiceBase {
 public:
  SpineCommons();
  // Stops the background scans it started and waits for them: none may
  // report to a shell that is going away.
  ~SpineCommons();
  SpineCommons(const SpineCommons&) = delete;
  SpineCommons& operator=(const SpineCommons&) = delete;

  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "common.SpineCommons.".
  void Bind(Bridge& bridge);

  // Groups the files of one folder picked in a dialog; sub-folders are not
  // searched. Cancelled: an empty list.
  Result<std::vector<SpineMetadata>> SelectFolder();
  // Groups the files picked in a dialog, in the dialog's order.
  Result<std::vector<SpineMetadata>> SelectFiles();
  std::vector<SpineMetadata> GroupFilesIntoAssets(const std::vector<std::string>& paths);

  // Asks for a root folder, then scans it in the background.
  Status ImportFromDialog();
  // Scans the remote-asset cache (one folder per source below root).
  Status ImportFromCache(const std::string& root);
  // Starts a background scan of root (asking for it when empty) and returns
  // without waiting for it.
  Status RecursiveImport(const std::string& root, bool fromCache);
  // What was dropped on the window (or uploaded from a browser's drop):
  // loose files are grouped at once and answered, each folder is scanned in
  // the background like ImportFromDialog's root. Paths that are neither a
  // file nor a folder are skipped.
  Result<std::vector<SpineMetadata>> ImportDropped(const std::vector<std::string>& paths);
  // The record of one skeleton, built by grouping its whole folder.
  std::optional<SpineMetadata> ProcessSingleAsset(const std::string& skeletonPath);

 private:
  struct Scans;
  std::shared_ptr<Scans> scans_;
};

// One scan on the calling thread: walks root depth first in byte order
// without following links to folders, emits "asset_discovered" per asset
// (followed by the pause) and finally "scan_complete". ctx may be null.
// Once *stop is set the walk ends without further events.
void RunAssetScan(Context* ctx, const std::string& root, bool fromCache,
                  std::chrono::microseconds pause = kScanPause, const std::atomic<bool>* stop = nullptr);

}  // namespace orvane
