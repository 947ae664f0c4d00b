// The process's start sequence: every service created once before the window,
// the menu, the window options and the start callback. Shell-independent.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/page_session.h"
#include "bridge/bridge.h"
#include "export/export_service.h"
#include "extraction/cli_service.h"
#include "monitor/run_analyze.h"
#include "remote/config_manager.h"
#include "remote/remote_handler.h"
#include "router/router.h"
#include "shell/shell.h"
#include "spine/asset_thumbnails.h"
#include "spine/spine_commons.h"
#include "spine/spine_services.h"
#include "update/updater_service.h"

namespace orvane {

inline constexpr const char* kWebViewArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* kWebViewArguments =
    "--ignore-gpu-blocklist --use-angle=d3d11 --enable-webgl --enable-webgl-image-chromium";

// Only the exact text "true" makes the window frameless.
bool DecideFrameless(const std::string& buildSetting);

// "wv2runtime" beside the executable when any entry of that name exists, else "".
std::string SideBySideRuntimeFolder(const std::filesystem::path& executable);

// Replaces (never extends) the web view's browser arguments for this process.
void SetWebViewBrowserArguments();

// The running executable's path (empty when it cannot be found).
std::filesystem::path ExecutablePath();

struct Services {
  Services();

  App app;
  CLIService cli;
  RunAnalyze runAnalyze;
  SpineServices spineServices;
  SpineCommons spineCommons;
  AssetThumbnails thumbnails;
  std::unique_ptr<ConfigManager> configManager;
  std::unique_ptr<RemoteHandler> remoteHandler;
  UpdaterService updater;
  PageSession pageSession;
  ExportService exporter;

  // Binds App, CLIService, RunAnalyze, SpineServices, SpineCommons,
  // AssetThumbnails, RemoteHandler, UpdaterService, PageSession and ExportService, in that order.
  void BindAll(Bridge& bridge);
  // The start callback: App's context, CLIService.Startup, then the others.
  void OnStartup(Context* ctx);
};

class Host {
 public:
  explicit Host(const BuiltinFiles* files, std::string framelessSetting = "false");

  Services& services() { return services_; }
  const Router& router() const { return router_; }
  const Bridge& bridge() const { return bridge_; }
  const WindowOptions& options() const { return options_; }

  // Runs the shell; prints "Error: ..." to standard error on failure.
  // Answers exit status 0, or 1 when the shell could not run.
  int Run(Shell& shell);

 private:
  Services services_;
  Bridge bridge_;
  Router router_;
  WindowOptions options_;
};

}  // namespace orvane
