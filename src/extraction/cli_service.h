#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "extraction/build_cli.h"
#include "extraction/config.h"
#include "extraction/task_queue.h"
#include "support/service.h"

namespace orvane {

inline constexpr const char* kSettingsFileName = "settings.json";

class CLIService : public ServiceBase {
 public:
  // Called once by the host's start callback: keeps the context, loads the
  // settings file or writes the defaults when there is none, and starts the
  // extraction worker.
  void Startup(Context* ctx);
  // Registers the bound methods under "services.CLIService.".
  void Bind(Bridge& bridge);

  // Full path of settings.json; creates the "Orvane" folder when it is missing.
  Result<std::string> GetConfigPath();
  // Reads and parses the file; a missing file gives an error for which
  // IsNotExist is true.
  Result<Config> LoadConfig();
  // Writes the whole record to the file; the record held since Startup stays.
  Status SaveConfig(Config config);
  // Puts the default shortcuts into the stored record and returns it. Fails,
  // without creating a file, when there is none.
  Result<Config> ResetShortcuts();

  // The tool's arguments for one run; the tool path comes from the record
  // held since Startup.
  std::vector<std::string> BuildCLICommand(ExtractionOptions options, std::string input, std::string output);
  // Why a request cannot run, in words for the page: no source folder, no
  // destination, the tool's program file not set or not there, no .NET
  // host. Ok when none; a refusal also goes to the log console.
  Status CheckExtraction(ExtractionOptions options);
  // Queues one task per folder that directly holds files; blocks while the
  // queue is full. Refused when settings.json existed but could not be read,
  // and for every reason CheckExtraction gives.
  Status QueueTasks(ExtractionOptions options);
  // The older split: the input folder and each immediate subfolder.
  Status OldQueueTasks(ExtractionOptions options);
  Result<FolderSummary> AnalyzeFolder(std::string path);
  // Folder dialogs of the extraction page; "" when cancelled or failed.
  std::string SelectFolder();
  std::string SelectExportFolder();
  // A file dialog for the tool's program file; "" when cancelled or failed.
  std::string SelectToolPath();
  // Stores the tool's program file in settings.json and uses it for every
  // task the worker starts from now on.
  Status SetToolPath(std::string dllPath);
  // Stores the .NET host in settings.json ("" : the one on the search path)
  // and uses it for every task the worker starts from now on.
  Status SetDotnetPath(std::string path);
  // A file dialog for the dotnet program; "" when cancelled or failed.
  std::string SelectDotnetPath();

  // The record held from Startup on: loaded, or the defaults on a first
  // start; empty when the file existed but could not be read or parsed.
  const std::optional<Config>& config() const { return config_; }

 private:
  Status whyNotRunnable(const ExtractionOptions& options);
  // A file dialog that answers its first pick, or "" when cancelled or failed.
  std::string pickOneFile(const std::string& title, std::vector<FileFilter> filters);
  // Reads settings.json, applies change and writes it back, all under the
  // lock file so that a save by another instance in between is not undone.
  // A missing file starts from the defaults when fromDefaults, else fails.
  Result<Config> ChangeStoredConfig(bool fromDefaults, const std::function<void(Config&)>& change);

  std::optional<Config> config_;
  // Why an existing settings file could not be used at Startup.
  std::optional<Error> configError_;
  ExtractionQueue extraction_{kTaskQueueCapacity};
  // Saves come from separate bridge threads; two overlapping writes of the
  // same file could leave a mix of both.
  std::mutex saveMu_;
};

}  // namespace orvane
