/*
 * Joins the page's extraction and settings calls to the settings file and to the worker queue that
 * runs the tool. Startup has to come first: it loads or creates the record, hands its paths to the
 * queue and starts the worker. From then on the tool and .NET paths in use live in the queue,
 * while config_ keeps what Startup found. SaveConfig and ChangeStoredConfig write the file under
 * one shared mutex and lock file. A settings file that could not be used is remembered in
 * configError_, which makes extraction requests and path changes fail.
 */
#include "extraction/cli_service.h"

#include <sys/stat.h>

#include <iostream>

#include "support/files.h"
#include "support/fixed_json.h"
#include "support/paths.h"

namespace orvane {

void CLIService::Startup(Context* ctx) {
  SetContext(ctx);
  // Defaults are written only over a missing file, not when the folder
  // itself cannot be found or made.
  const bool folderUsable = GetConfigPath().ok();
  Result<Config> loaded = LoadConfig();
  if (loaded.ok()) {
    // A file from an older build lacks the shortcuts added since; they join
    // at their default keys, and the file is saved once with them.
    if (AddMissingShortcuts(*loaded)) (void)SaveConfig(*loaded);
    // SaveConfig takes its argument by value, so the record is still whole here and can be moved.
    config_ = std::move(*loaded);
  } else if (folderUsable && IsNotExist(loaded.error())) {
    Config defaults = DefaultConfig();
    (void)SaveConfig(defaults);  // the defaults serve this run even when they cannot be written
    config_ = std::move(defaults);
  } else {
    std::cout << "Error loading config: " << loaded.error().message() << std::endl;
    // Nothing clears this later, so SetToolPath and SetDotnetPath keep refusing and leave the
    // unreadable file as it is.
    configError_ = loaded.error();
  }
  // Set before the worker starts, so that its first task already sees the path; StartWorker stores
  // the tool path itself. Without a record the worker still starts, with an empty tool path.
  if (config_) extraction_.SetDotnetPath(config_->dotnetPath);
  extraction_.StartWorker(ctx, config_ ? config_->dllPath : std::string());
}

Result<std::string> CLIService::GetConfigPath() {
  Result<std::string> base = UserConfigDir();
  if (!base.ok()) return Error::Wrap("could not find user config directory", base.error());
  std::string folder = JoinPath(*base, kAppFolderName);
  if (PathDoesNotExist(folder)) {
    if (Status st = MakeFolderAll(folder, 0755); !st.ok()) return Error::Wrap("failed to create config folder", st.error());
  }
  return JoinPath(folder, kSettingsFileName);
}

Result<Config> CLIService::LoadConfig() {
  // A folder that cannot be found or made is reported as such, not as a
  // missing file (which would have defaults written over it).
  Result<std::string> path = GetConfigPath();
  if (!path.ok()) return path.error();
  Result<std::string> text = ReadWholeFile(*path);
  // Passed on unwrapped, because Startup and ChangeStoredConfig test this error with IsNotExist to
  // choose between defaults and failure.
  if (!text.ok()) return text.error();
  Result<Json> doc = ParseJson(*text);
  if (!doc.ok()) return doc.error();
  Config config;
  if (Status st = ReadConfig(*doc, config); !st.ok()) return st.error();
  return config;
}

Status CLIService::SaveConfig(Config config) {
  Result<std::string> path = GetConfigPath();
  if (!path.ok()) return path.error();
  std::string bytes = WriteFixedJson(Json(config), FixedLayout::Settings);
  // The mutex orders the threads of this process, the lock file orders separate instances.
  // ChangeStoredConfig takes them in the same order; swapping them in one place could deadlock.
  std::lock_guard<std::mutex> guard(saveMu_);
  auto lock = FileLock::Acquire(LockFileFor(*path));
  if (!lock.ok()) return lock.error();
  return WriteWholeFile(*path, bytes, 0644);
}

// The callback runs with both locks held, and saveMu_ is not recursive, so it must not call
// SaveConfig or ChangeStoredConfig. LoadConfig takes neither lock and can be called inside.
Result<Config> CLIService::ChangeStoredConfig(bool fromDefaults, const std::function<void(Config&)>& change) {
  Result<std::string> path = GetConfigPath();
  if (!path.ok()) return path.error();
  std::lock_guard<std::mutex> guard(saveMu_);
  auto lock = FileLock::Acquire(LockFileFor(*path));
  if (!lock.ok()) return lock.error();
  Result<Config> loaded = LoadConfig();
  // Only a missing file may be replaced by defaults. One that exists but cannot be parsed gives
  // its error and is not written.
  if (!loaded.ok() && !(fromDefaults && IsNotExist(loaded.error()))) return loaded.error();
  Config config = loaded.ok() ? std::move(*loaded) : DefaultConfig();
  change(config);
  if (Status st = WriteWholeFile(*path, WriteFixedJson(Json(config), FixedLayout::Settings), 0644); !st.ok())
    return st.error();
  return config;
}

Result<Config> CLIService::ResetShortcuts() {
  return ChangeStoredConfig(false, [](Config& c) { c.shortcuts = GetDefaultShortcuts(); });
}

std::vector<std::string> CLIService::BuildCLICommand(ExtractionOptions options, std::string input,
                                                     std::string output) {
  // The leading :: reaches the free function, since the plain name would find this member. The
  // path comes from the queue, so the result follows SetToolPath.
  return ::orvane::BuildCLICommand(extraction_.toolPath(), options, input, output);
}

Status CLIService::CheckExtraction(ExtractionOptions options) {
  Status st = whyNotRunnable(options);
  if (!st.ok()) Log("error", "Extraction not started: " + st.error().message());
  return st;
}

Status CLIService::whyNotRunnable(const ExtractionOptions& options) {
  // Running the tool with an empty path would fail every task for a reason
  // the user cannot see; say what is wrong instead.
  if (configError_) return Error::Wrap("settings file could not be read", *configError_);
  struct stat st {};
  if (options.InputPath.empty()) return Error("no source folder: choose the folder of Unity game files");
  if (::stat(options.InputPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Error("source folder not found: " + options.InputPath);
  if (options.OutputPath.empty()) return Error("no destination: choose where the extracted files go");
  // One copy serves the checks and the message, as SetToolPath may change the queue's path from
  // another thread meanwhile.
  const std::string tool = extraction_.toolPath();
  if (tool.empty()) return Error("extraction tool not set: choose the AssetStudio CLI program file");
  if (::stat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Error("extraction tool not found: " + tool);
  // The same lookup that runTool makes for each task, done here so that a missing host is reported
  // once, before anything is queued.
  if (Result<std::string> dotnet = FindDotnet(extraction_.dotnetPath()); !dotnet.ok()) return dotnet.error();
  return Ok();
}

Status CLIService::QueueTasks(ExtractionOptions options) {
  // Checked again even after a successful CheckExtraction, because folders and paths can change
  // between the two calls.
  Status st = whyNotRunnable(options);
  if (st.ok()) st = extraction_.QueueTasks(options);
  if (!st.ok()) Log("error", "Extraction not started: " + st.error().message());
  return st;
}

Status CLIService::OldQueueTasks(ExtractionOptions options) {
  Status st = whyNotRunnable(options);
  // Unlike QueueTasks, this picks a free output name per task: the input folder goes to
  // "RootFiles", or to "RootFiles-1" when that is taken.
  if (st.ok()) st = extraction_.OldQueueTasks(options);
  if (!st.ok()) Log("error", "Extraction not started: " + st.error().message());
  return st;
}

Result<FolderSummary> CLIService::AnalyzeFolder(std::string path) { return ::orvane::AnalyzeFolder(path); }

std::string CLIService::SelectFolder() {
  Context* ctx = context();
  if (!ctx) return "";
  Result<std::string> chosen = ctx->dialogs().OpenDirectory(OpenDialogOptions{"Select Asset Folder", "", "", {}});
  return chosen.ok() ? *chosen : std::string();
}

std::string CLIService::SelectExportFolder() {
  Context* ctx = context();
  if (!ctx) return "";
  // A save dialog, so that the user can name a folder that does not exist yet.
  Result<std::string> chosen =
      ctx->dialogs().SaveFile(OpenDialogOptions{"Select or Create Export Destination", "", "ExtractedAssets", {}});
  return chosen.ok() ? *chosen : std::string();
}

std::string CLIService::SelectToolPath() {
  return pickOneFile("Select the AssetStudio CLI program file",
                     {{"AssetStudio CLI", "*.dll;*.exe;AssetStudioModCLI;AssetStudioCLI"}, {"All files", "*"}});
}

std::string CLIService::pickOneFile(const std::string& title, std::vector<FileFilter> filters) {
  Context* ctx = context();
  if (!ctx) return "";
  OpenDialogOptions options;
  options.title = title;
  options.filters = std::move(filters);
  Result<std::vector<std::string>> chosen = ctx->dialogs().OpenMultipleFiles(options);
  // An empty list counts as no choice; calling front() on it would be undefined.
  return chosen.ok() && !chosen->empty() ? chosen->front() : std::string();
}

Status CLIService::SetToolPath(std::string dllPath) {
  if (configError_) return Error::Wrap("settings file could not be read", *configError_);
  // The file is written first, so a failed save leaves the queue on its old path. The lambda reads
  // dllPath by reference, which is why it is moved only afterwards.
  Result<Config> saved = ChangeStoredConfig(true, [&](Config& c) { c.dllPath = dllPath; });
  if (!saved.ok()) return saved.error();
  extraction_.SetToolPath(std::move(dllPath));
  return Ok();
}

Status CLIService::SetDotnetPath(std::string path) {
  if (configError_) return Error::Wrap("settings file could not be read", *configError_);
  // An empty path is a valid value: the member is then left out of the file and FindDotnet
  // searches PATH.
  Result<Config> saved = ChangeStoredConfig(true, [&](Config& c) { c.dotnetPath = path; });
  if (!saved.ok()) return saved.error();
  extraction_.SetDotnetPath(std::move(path));
  return Ok();
}

std::string CLIService::SelectDotnetPath() {
  return pickOneFile("Select the dotnet program of the .NET runtime", {{".NET host", "dotnet;dotnet.exe"}, {"All files", "*"}});
}

// Each binding holds this object's address, so the service has to outlive the calls the bridge can
// deliver.
void CLIService::Bind(Bridge& bridge) {
  // Startup belongs to the host; the bound name exists but does nothing.
  bridge.BindRaw("services.CLIService.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
  bridge.Bind("services.CLIService.LoadConfig", this, &CLIService::LoadConfig);
  bridge.Bind("services.CLIService.SaveConfig", this, &CLIService::SaveConfig);
  bridge.Bind("services.CLIService.ResetShortcuts", this, &CLIService::ResetShortcuts);
  bridge.Bind("services.CLIService.GetConfigPath", this, &CLIService::GetConfigPath);
  bridge.Bind("services.CLIService.BuildCLICommand", this, &CLIService::BuildCLICommand);
  bridge.Bind("services.CLIService.QueueTasks", this, &CLIService::QueueTasks);
  bridge.Bind("services.CLIService.OldQueueTasks", this, &CLIService::OldQueueTasks);
  bridge.Bind("services.CLIService.AnalyzeFolder", this, &CLIService::AnalyzeFolder);
  bridge.Bind("services.CLIService.SelectFolder", this, &CLIService::SelectFolder);
  bridge.Bind("services.CLIService.SelectExportFolder", this, &CLIService::SelectExportFolder);
  bridge.Bind("services.CLIService.SelectToolPath", this, &CLIService::SelectToolPath);
  bridge.Bind("services.CLIService.SetToolPath", this, &CLIService::SetToolPath);
  bridge.Bind("services.CLIService.SetDotnetPath", this, &CLIService::SetDotnetPath);
  bridge.Bind("services.CLIService.SelectDotnetPath", this, &CLIService::SelectDotnetPath);
  bridge.Bind("services.CLIService.CheckExtraction", this, &CLIService::CheckExtraction);
}

}  // namespace orvane
