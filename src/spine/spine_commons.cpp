#include "spine/spine_commons.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "spine/group_assets.h"
#include "support/text.h"

namespace orvane {

namespace {

// The id a skeleton file's record carries: its base name without the extension.
std::string WantedId(const std::string& skeletonPath) {
  // "/a/hero.skel" has the base "hero.skel" and the extension ".skel", which leaves "hero".
  // GroupFilesIntoAssets forms ids by the same rule, and RecordOf relies on the two agreeing.
  std::string base = PathBase(skeletonPath);
  std::string ext = PathExtension(skeletonPath);
  if (base.size() >= ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
    base.resize(base.size() - ext.size());
  return base;
}

// The record of that very skeleton file, else the first with its id: a .json
// and a .skel of one name are two assets, and neither hides the other.
std::optional<SpineMetadata> RecordOf(const std::vector<SpineMetadata>& grouped, const std::string& path) {
  // Paths are compared as text, so this matches only when the caller spells the path as the
  // grouped list does.
  for (const SpineMetadata& m : grouped)
    if (m.skelFile.path == path) return m;
  const std::string id = WantedId(path);
  for (const SpineMetadata& m : grouped)
    if (m.id == id) return m;
  return std::nullopt;
}

Error NoContext() { return Error("shell context is not ready"); }

// Plural by a plain "s": 1 gives "1 asset", 0 gives "0 assets".
std::string Count(int64_t n, const std::string& one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Empty asset lists cross the bridge as null.
CallOutcome AssetListOutcome(const Result<std::vector<SpineMetadata>>& r) {
  if (!r.ok()) return CallOutcome::Fail(r.error().message());
  return CallOutcome::Value(ListOrNull(r.value()));
}

// The first argument as a list of texts (null: an empty list).
Result<std::vector<std::string>> TextListArgument(const Json& args, const std::string& method) {
  // get() throws when an element is not a text, such as a number in the list; the caller gets an
  // Error instead of an exception.
  try {
    if (!args.empty() && !args[0].is_null()) return args[0].get<std::vector<std::string>>();
    return std::vector<std::string>();
  } catch (const std::exception& e) {
    return Error(std::string("invalid arguments for ") + method + ": " + e.what());
  }
}

// Unlike the list form, a missing or null argument is an error here. An empty text is accepted.
Result<std::string> TextArgument(const Json& args, const std::string& method) {
  if (args.is_array() && !args.empty() && args[0].is_string()) return args[0].get<std::string>();
  return Error("invalid arguments for " + method + ": a folder path is needed");
}

Json FolderImportJson(const FolderImport& f) {
  return {{"folder", f.folder}, {"assets", ListOrNull(f.assets)}, {"skeletonsBelow", f.skeletonsBelow}};
}

class Scan {
 public:
  Scan(Context* ctx, bool fromCache, std::chrono::microseconds pause, const std::atomic<bool>* stop, std::string how)
      : ctx_(ctx), how_(std::move(how)), fromCache_(fromCache), pause_(pause), stop_(stop) {}

  void Run(const std::string& root) {
    root_ = root;
    if (ctx_) ctx_->Log("info", "Scanning " + root + (fromCache_ ? " (downloaded assets)" : ""));
    // Forced out with zero counts, so the scan is announced before the first folder is read.
    Progress(false, true);
    // The root is entered even when it is a link to a folder: the user
    // named it. Links below it are not followed.
    struct stat st {};
    // Whatever goes wrong inside the walk (memory, say), the page is told
    // that the scan has ended.
    try {
      if (::stat(root.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
          Folder(root, "", 0);
        } else if (IsSkeletonFile(root)) {
          // A root that is itself a skeleton is paired using its folder's files, but only its own
          // record is reported. No folder is walked, so folders_ stays 0.
          Grouped grouped;
          Report(FromFolder(PathDir(root), nullptr, grouped, root), "");
        }
      }
    } catch (const std::exception& e) {
      if (ctx_) ctx_->Log("error", std::string("scan stopped: ") + e.what());
    }
    // Sends what is still below the batch limits. Without it the last assets would be lost, and it
    // must come before scan_complete.
    Flush();
    // A stopped scan sends no closing progress, summary or scan_complete.
    if (Stopped()) return;
    Progress(true, true);
    if (ctx_) {
      // folders_ tells an empty tree from a root that could not be entered, such as a missing path
      // or a file that is no skeleton.
      if (assets_ > 0)
        ctx_->Log("info", "Scan of " + root + " finished: " + Count(assets_, "asset") + " in " + Count(folders_, "folder"));
      else if (folders_ > 0)
        ctx_->Log("warn", "Scan of " + root + " found no Spine assets in " + Count(folders_, "folder"));
      else
        ctx_->Log("error", "Scan of " + root + " found nothing to read: not a folder or a skeleton file");
    }
    if (ctx_) ctx_->EmitEvent("scan_complete", Json::array({true}));
  }

 private:
  // A folder's grouping, made at its first skeleton and reused for the
  // others while the walk is inside that folder.
  using Grouped = std::optional<std::vector<SpineMetadata>>;

  // Walks depth first in name order. topName is the first folder below the root, handed down
  // unchanged. With root "/c", the file "/c/src/id7/a.skel" is met in Folder("/c/src/id7", "src",
  // 2), so in a cache scan its source is "src" and its id becomes "id7".
  void Folder(const std::string& dir, const std::string& topName, int depth) {
    ++folders_;
    Progress(false, false);
    std::vector<FolderEntry> entries;
    const bool complete = ReadFolderEntries(dir, entries);
    // Belongs to this call, so entering a subfolder between two skeletons does not lose the
    // grouping.
    Grouped grouped;
    for (const FolderEntry& e : entries) {
      // Asked before each entry, since the service's destructor waits for the walk to end.
      if (Stopped()) return;
      const std::string path = JoinClean(dir, e.name);
      // A reference into entries, which this call keeps alive while the recursion uses it.
      const std::string& top = depth == 0 ? e.name : topName;
      if (e.isFolder) {
        Folder(path, top, depth + 1);
        continue;
      }
      // Tested by name before any grouping, so a folder without skeletons costs only its listing.
      if (!IsSkeletonFile(path)) continue;
      // An incomplete listing might lack the atlas and pair the skeleton wrongly, so FromFolder
      // then lists the folder again.
      auto record = FromFolder(dir, complete ? &entries : nullptr, grouped, path);
      // Downloads live in <cache>/<source>/<asset id>/: listed under the id
      // the gallery gives them, so one asset has one id.
      if (record && fromCache_ && depth == 2) record->id = PathBase(dir);
      // A skeleton directly in the root belongs to no source.
      Report(std::move(record), depth == 0 ? std::string() : top);
    }
  }

  // The skeleton's record among the folder's grouping. entries, when given,
  // is a complete reading of the folder made by the walk.
  static std::optional<SpineMetadata> FromFolder(const std::string& dir, const std::vector<FolderEntry>* entries,
                                                 Grouped& grouped, const std::string& path) {
    // Grouping reads the head of each skeleton in the folder. Done anew per skeleton, a folder of
    // 100 would cost 100 x 100 = 10000 reads instead of 100.
    if (!grouped) {
      std::vector<std::string> files;
      if (entries) {
        files.reserve(entries->size());
        for (const FolderEntry& e : *entries)
          if (!e.isFolder) files.push_back(JoinClean(dir, e.name));
      } else {
        files = ListFolderFiles(dir);
      }
      grouped = GroupFilesIntoAssets(files);
    }
    // Returns a copy, so the caller may change the id without touching the shared grouping.
    return RecordOf(*grouped, path);
  }

  bool Stopped() const { return stop_ && stop_->load(); }

  void Report(std::optional<SpineMetadata> record, const std::string& sourceName) {
    // There is no record when the grouping left the file out, as it does with JSON that holds no
    // Spine skeleton.
    if (!record || Stopped()) return;
    if (fromCache_) {
      record->isRemote = true;
      if (!sourceName.empty()) record->sourceName = sourceName;
    }
    ++assets_;
    // The batch's clock starts with its first asset, so time spent before that in folders without
    // assets does not count.
    if (batch_.empty()) batchStart_ = std::chrono::steady_clock::now();
    batch_.push_back(Json(*record));
    // Age is looked at only when an asset arrives; there is no timer. A batch followed by no
    // further asset goes out with the flush at the end of Run.
    if (batch_.size() >= kBatchMost || std::chrono::steady_clock::now() - batchStart_ >= kBatchEvery) Flush();
  }

  // "assets_discovered": the assets found since the last one, then the
  // pause (or a yield of the core) before the next.
  void Flush() {
    if (batch_.empty() || Stopped()) return;
    Json assets = std::move(batch_);
    batch_ = Json::array();
    if (ctx_) ctx_->EmitEvent("assets_discovered", Json::array({{{"root", root_}, {"how", how_}, {"assets", std::move(assets)}}}));
    if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
    else std::this_thread::yield();
  }

  // "scan_progress": folders entered and assets announced so far, at the
  // start, at most every kProgressEvery while walking, and at the end.
  void Progress(bool done, bool force) {
    if (!ctx_) return;
    const auto now = std::chrono::steady_clock::now();
    // A skipped report is not queued; the next one carries newer counts. After a report at 0 ms, a
    // call at 40 ms is dropped and one at 110 ms is sent.
    if (!force && now - lastProgress_ < kProgressEvery) return;
    lastProgress_ = now;
    // assets_ includes those still waiting in batch_, so this count can run ahead of the assets
    // already sent.
    ctx_->EmitEvent("scan_progress",
                    Json::array({{{"root", root_},
                                  {"how", how_},
                                  {"folders", folders_},
                                  {"assets", assets_},
                                  {"done", done}}}));
  }

  static constexpr std::chrono::milliseconds kProgressEvery{100};
  // A batch goes out after this long or this many assets, whichever comes first.
  static constexpr std::chrono::milliseconds kBatchEvery{50};
  static constexpr size_t kBatchMost = 500;

  // Borrowed, and null when nobody listens; check it before each use.
  Context* ctx_;
  std::string how_;
  std::string root_;
  int64_t folders_ = 0;
  int64_t assets_ = 0;
  Json batch_ = Json::array();
  std::chrono::steady_clock::time_point batchStart_{};
  std::chrono::steady_clock::time_point lastProgress_{};
  bool fromCache_;
  std::chrono::microseconds pause_;
  // Borrowed: it must outlive Run. StartScan sees to that by letting the thread hold the Scans
  // block.
  const std::atomic<bool>* stop_;
};

}  // namespace

// Runs on the calling thread and returns when the scan has ended; StartScan is what moves it to
// the background.
void RunAssetScan(Context* ctx, const std::string& root, bool fromCache, std::chrono::microseconds pause,
                  const std::atomic<bool>* stop, const std::string& how) {
  Scan(ctx, fromCache, pause, stop, how).Run(root);
}

// Counts by file name alone, without opening anything, so an ordinary .json file counts too. With
// a.skel in the folder itself and b.skel and c.json in a subfolder, the answer is 2.
int64_t CountSkeletonsBelow(const std::string& folder) {
  int64_t count = 0;
  // Relies on WalkFolderTree visiting the root first.
  bool top = true;
  WalkFolderTree(folder, [&](const std::string&, const std::vector<FolderEntry>& entries) {
    // The folder's own files are not counted, only those below it.
    if (top) {
      top = false;
      return true;
    }
    count += std::count_if(entries.begin(), entries.end(),
                           [](const FolderEntry& e) { return !e.isFolder && IsSkeletonFile(e.name); });
    return true;
  });
  return count;
}

// The background scans of one SpineCommons: how many run, and the flag that
// ends them. Shared with each scan's thread, so it outlives the service.
struct SpineCommons::Scans {
  // Guards running and pairs with ended. The stop flag is atomic because scans read it without
  // this lock.
  std::mutex mu;
  std::condition_variable ended;
  int running = 0;
  std::atomic<bool> stop{false};
};

SpineCommons::SpineCommons() : scans_(std::make_shared<Scans>()) {}

// The flag must go up before the wait, or the wait could last for a whole tree. A finishing thread
// still has to unlock mu after running reaches 0, which is why it owns a share of the block.
SpineCommons::~SpineCommons() {
  scans_->stop = true;
  std::unique_lock<std::mutex> lock(scans_->mu);
  scans_->ended.wait(lock, [this] { return scans_->running == 0; });
}

Result<std::vector<SpineMetadata>> SpineCommons::SelectFolder() {
  Context* ctx = context();
  if (!ctx) return NoContext();
  auto chosen = ctx->dialogs().OpenDirectory(OpenDialogOptions{.title = "Select Spine Asset Folder"});
  if (!chosen.ok()) return chosen.error();
  // An empty path is taken as a dialog closed without a choice: an empty list, not an error.
  if (chosen->empty()) return std::vector<SpineMetadata>();
  std::vector<SpineMetadata> records = orvane::GroupFilesIntoAssets(ListFolderFiles(*chosen));
  if (records.empty()) Log("warn", "No Spine assets in " + *chosen);
  else Log("info", "Imported " + Count(static_cast<int64_t>(records.size()), "asset") + " from " + *chosen);
  return records;
}

Result<std::vector<SpineMetadata>> SpineCommons::SelectFiles() {
  Context* ctx = context();
  if (!ctx) return NoContext();
  OpenDialogOptions options;
  options.title = "Select Spine Files (.skel, .json, .atlas, .png)";
  options.filters = {{"Spine Assets", "*.skel;*.json;*.atlas;*.png"}};
  auto chosen = ctx->dialogs().OpenMultipleFiles(options);
  if (!chosen.ok()) return chosen.error();
  if (chosen->empty()) return std::vector<SpineMetadata>();
  // Only the chosen files are grouped; the rest of their folder is not consulted, so an atlas left
  // unselected is not found.
  return orvane::GroupFilesIntoAssets(*chosen);
}

std::vector<SpineMetadata> SpineCommons::GroupFilesIntoAssets(const std::vector<std::string>& paths) {
  // The qualifier is essential: without it this method would call itself without end.
  return orvane::GroupFilesIntoAssets(paths);
}

Result<FolderImport> SpineCommons::PickFolder() {
  Context* ctx = context();
  if (!ctx) return NoContext();
  auto chosen = ctx->dialogs().OpenDirectory(OpenDialogOptions{.title = "Select Spine Asset Folder"});
  if (!chosen.ok()) return chosen.error();
  if (chosen->empty()) return FolderImport{};
  return ImportFolder(*chosen);
}

FolderImport SpineCommons::ImportFolder(const std::string& folder) {
  FolderImport out;
  out.folder = folder;
  out.assets = orvane::GroupFilesIntoAssets(ListFolderFiles(folder));
  // The tree is walked only when the folder itself gave nothing, so a successful import does not
  // pay for it. The count can then tell the page that skeletons lie deeper.
  if (out.assets.empty()) out.skeletonsBelow = CountSkeletonsBelow(folder);
  return out;
}

Status SpineCommons::ImportTree(const std::string& root) {
  // Refused here, whereas RecursiveImport takes an empty root as a request to ask the user.
  if (root.empty()) return Error("no folder named");
  return StartScan(root, false, "tree");
}

// Answers one entry per path in the order given, empty where the skeleton is gone, so callers can
// match by position. Groupings are kept per folder for the length of the call: 100 skeletons in
// one folder cost one listing.
std::vector<std::optional<SpineMetadata>> SpineCommons::RefreshAssets(const std::vector<std::string>& skeletonPaths) {
  std::map<std::string, std::vector<SpineMetadata>> byFolder;
  std::vector<std::optional<SpineMetadata>> out;
  out.reserve(skeletonPaths.size());
  for (const std::string& path : skeletonPaths) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      out.emplace_back();
      continue;
    }
    const std::string dir = PathDir(path);
    auto it = byFolder.find(dir);
    if (it == byFolder.end()) it = byFolder.emplace(dir, orvane::GroupFilesIntoAssets(ListFolderFiles(dir))).first;
    out.push_back(RecordOf(it->second, path));
  }
  return out;
}

// One answer per path, in order. stat follows links, so a link to a folder is present, while a
// path that cannot be examined is not.
std::vector<bool> SpineCommons::FoldersPresent(const std::vector<std::string>& paths) {
  std::vector<bool> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) {
    struct stat st {};
    out.push_back(!p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  }
  return out;
}

Status SpineCommons::ImportFromDialog() { return RecursiveImport("", false); }

Status SpineCommons::ImportFromCache(const std::string& root) { return RecursiveImport(root, true); }

Status SpineCommons::RecursiveImport(const std::string& root, bool fromCache) {
  Context* ctx = context();
  std::string start = root;
  if (start.empty()) {
    if (!ctx) return NoContext();
    auto chosen = ctx->dialogs().OpenDirectory(OpenDialogOptions{.title = "Select Root Folder containing Spine Assets"});
    if (!chosen.ok()) return chosen.error();
    // Closing the dialog is a success that starts no scan, so no scan events follow.
    if (chosen->empty()) return Ok();
    start = *chosen;
  }
  // The label travels in the scan's events as "how", so the page can tell which kind of import
  // they belong to.
  return StartScan(start, fromCache, fromCache ? "cache" : "tree");
}

Status SpineCommons::StartScan(const std::string& start, bool fromCache, const std::string& how) {
  Context* ctx = context();
  // The caller does not wait for the scan; only this service's end stops it.
  std::shared_ptr<Scans> scans = scans_;
  {
    std::lock_guard<std::mutex> lock(scans->mu);
    // Counted before the thread exists; otherwise the destructor could see 0 and return while a
    // scan is about to start.
    ++scans->running;
  }
  try {
    // Everything is captured by value, because the caller's strings may be gone while the scan
    // runs, and this is not captured at all.
    std::thread([scans, ctx, start, fromCache, how] {
      RunAssetScan(ctx, start, fromCache, kScanPause, &scans->stop, how);
      // Taken so that the destructor cannot check the count and miss the wake-up in between.
      std::lock_guard<std::mutex> lock(scans->mu);
      --scans->running;
      scans->ended.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard<std::mutex> lock(scans->mu);
    // No thread will lower the count, so it is undone here; left raised, it would make the
    // destructor wait forever.
    --scans->running;
    return Error::Wrap("failed to start scan", Error(e.what()));
  }
  return Ok();
}

// Dropped files are grouped and returned at once, while each dropped folder becomes a background
// scan whose assets arrive as events.
Result<std::vector<SpineMetadata>> SpineCommons::ImportDropped(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  for (const std::string& p : paths) {
    struct stat st {};
    if (p.empty() || ::stat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) folders.push_back(p);
    else if (S_ISREG(st.st_mode)) files.push_back(p);
  }
  // Items that are missing or neither file nor folder are in neither list: of 5 dropped, 3 files
  // and 1 folder make 4, so the note is added.
  Log(files.empty() && folders.empty() ? "warn" : "info",
      "Dropped " + Count(static_cast<int64_t>(files.size()), "file") + " and " +
          Count(static_cast<int64_t>(folders.size()), "folder") +
          (paths.size() > files.size() + folders.size() ? " (unreadable items left out)" : ""));
  std::vector<SpineMetadata> records = orvane::GroupFilesIntoAssets(files);
  // A skeleton dropped without its atlas is read with its folder's files,
  // as a folder import would read it.
  for (SpineMetadata& r : records) {
    if (!r.hasSkel || r.hasAtlas) continue;
    // Replaced only when the fuller reading found an atlas; otherwise the record made from the
    // dropped files stands.
    if (auto whole = ProcessSingleAsset(r.skelFile.path); whole && whole->hasAtlas) r = std::move(*whole);
  }
  for (const std::string& folder : folders)
    if (Status st = StartScan(folder, false, "drop"); !st.ok()) return st.error();
  return records;
}

std::optional<SpineMetadata> SpineCommons::ProcessSingleAsset(const std::string& skeletonPath) {
  return RecordOf(orvane::GroupFilesIntoAssets(ListFolderFiles(PathDir(skeletonPath))), skeletonPath);
}

// The handlers capture this, so the service must outlive their last call. The raw handlers are
// those that shape JSON themselves, for instance to send an empty list as null.
void SpineCommons::Bind(Bridge& bridge) {
  // Does no work; the call succeeds with null.
  bridge.BindRaw("common.SpineCommons.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
  bridge.BindRaw("common.SpineCommons.SelectFolder", [this](const Json&) { return AssetListOutcome(SelectFolder()); });
  bridge.BindRaw("common.SpineCommons.SelectFiles", [this](const Json&) { return AssetListOutcome(SelectFiles()); });
  bridge.BindRaw("common.SpineCommons.GroupFilesIntoAssets", [this](const Json& args) {
    auto paths = TextListArgument(args, "common.SpineCommons.GroupFilesIntoAssets");
    if (!paths.ok()) return CallOutcome::Fail(paths.error().message());
    return AssetListOutcome(GroupFilesIntoAssets(*paths));
  });
  bridge.BindRaw("common.SpineCommons.ImportDropped", [this](const Json& args) {
    auto paths = TextListArgument(args, "common.SpineCommons.ImportDropped");
    if (!paths.ok()) return CallOutcome::Fail(paths.error().message());
    return AssetListOutcome(ImportDropped(*paths));
  });
  bridge.BindRaw("common.SpineCommons.PickFolder", [this](const Json&) {
    Result<FolderImport> r = PickFolder();
    if (!r.ok()) return CallOutcome::Fail(r.error().message());
    return CallOutcome::Value(FolderImportJson(*r));
  });
  bridge.BindRaw("common.SpineCommons.ImportFolder", [this](const Json& args) {
    auto folder = TextArgument(args, "common.SpineCommons.ImportFolder");
    if (!folder.ok()) return CallOutcome::Fail(folder.error().message());
    return CallOutcome::Value(FolderImportJson(ImportFolder(*folder)));
  });
  bridge.Bind("common.SpineCommons.ImportTree", this, &SpineCommons::ImportTree);
  bridge.BindRaw("common.SpineCommons.RefreshAssets", [this](const Json& args) {
    auto paths = TextListArgument(args, "common.SpineCommons.RefreshAssets");
    if (!paths.ok()) return CallOutcome::Fail(paths.error().message());
    Json out = Json::array();
    // A skeleton that is gone becomes null in its place, which keeps the reply aligned with the
    // paths sent.
    for (auto& r : RefreshAssets(*paths)) out.push_back(r ? Json(*r) : Json(nullptr));
    return CallOutcome::Value(std::move(out));
  });
  bridge.BindRaw("common.SpineCommons.FoldersPresent", [this](const Json& args) {
    auto paths = TextListArgument(args, "common.SpineCommons.FoldersPresent");
    if (!paths.ok()) return CallOutcome::Fail(paths.error().message());
    return CallOutcome::Value(Json(FoldersPresent(*paths)));
  });
  bridge.Bind("common.SpineCommons.ImportFromDialog", this, &SpineCommons::ImportFromDialog);
  bridge.Bind("common.SpineCommons.ImportFromCache", this, &SpineCommons::ImportFromCache);
  bridge.Bind("common.SpineCommons.RecursiveImport", this, &SpineCommons::RecursiveImport);
  bridge.Bind("common.SpineCommons.ProcessSingleAsset", this, &SpineCommons::ProcessSingleAsset);
}

}  // namespace orvane
