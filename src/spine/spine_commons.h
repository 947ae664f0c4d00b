// The import flows the page calls: one folder or a few files picked in a
// dialog (answered at once), and the recursive scan of a folder tree that
// reports the assets it finds in batches through "assets_discovered".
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

// What a scan waits after each batch it sends, beyond giving up its core to
// whatever else is ready to run there. Batches are already few (at most one
// every 50 ms or 500 assets); a millisecond's sleep after each was a quarter
// of a 20,000-asset scan's time and did not list it any sooner.
inline constexpr std::chrono::microseconds kScanPause{0};

// One folder read for an import: its assets and, when it holds none, how many
// skeleton files lie in its sub-folders (so the page can offer the tree).
struct FolderImport {
  std::string folder;
  std::vector<SpineMetadata> assets;
  int64_t skeletonsBelow = 0;
};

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
  // SelectFolder that also answers the folder and, for a folder without
  // assets, the skeletons below it. Cancelled: an empty folder.
  Result<FolderImport> PickFolder();
  // One folder named by the page (a recent folder): its assets, sub-folders
  // not searched.
  FolderImport ImportFolder(const std::string& folder);
  // Scans a tree named by the page (a recent folder) in the background.
  Status ImportTree(const std::string& root);
  // The current record of each skeleton file, or nothing where the file is
  // gone; each folder is grouped once.
  std::vector<std::optional<SpineMetadata>> RefreshAssets(const std::vector<std::string>& skeletonPaths);
  // Whether each path is a folder now.
  std::vector<bool> FoldersPresent(const std::vector<std::string>& paths);
  // The record of one skeleton, built by grouping its whole folder.
  std::optional<SpineMetadata> ProcessSingleAsset(const std::string& skeletonPath);

 private:
  // how ("tree", "cache" or "drop") travels with the scan's progress events.
  Status StartScan(const std::string& root, bool fromCache, const std::string& how);
  struct Scans;
  std::shared_ptr<Scans> scans_;
};

// One scan on the calling thread: walks root depth first in byte order
// without following links to folders, emits "assets_discovered"
// ({root, how, assets}) every few milliseconds or few hundred assets (each
// followed by the pause) and finally "scan_complete". ctx may be null.
// Once *stop is set the walk ends without further events.
void RunAssetScan(Context* ctx, const std::string& root, bool fromCache,
                  std::chrono::microseconds pause = kScanPause, const std::atomic<bool>* stop = nullptr,
                  const std::string& how = "tree");

// Skeleton files (.json, .skel) in the sub-folders of folder, not in the
// folder itself; links to folders are not followed.
int64_t CountSkeletonsBelow(const std::string& folder);

}  // namespace orvane
