#include "app/host.h"

#include <cstdlib>
#include <iostream>
#include <system_error>

namespace orvane {

bool DecideFrameless(const std::string& buildSetting) { return buildSetting == "true"; }

std::string SideBySideRuntimeFolder(const std::filesystem::path& executable) {
  if (executable.empty()) return "";
  std::filesystem::path folder = executable.parent_path() / "wv2runtime";
  std::error_code ec;
  // Any kind of entry counts; only existence is asked.
  if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found && !ec)
    return folder.string();
  return "";
}

void SetWebViewBrowserArguments() { ::setenv(kWebViewArgumentsVariable, kWebViewArguments, 1); }

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

Services::Services() {
  auto [manager, err] = ConfigManager::Create();
  (void)err;  // the manager's own operations report their errors later
  configManager = std::move(manager);
  remoteHandler = std::make_unique<RemoteHandler>(configManager.get(),
                                                  std::make_shared<HttpClient>(kRemoteRequestTimeout));
}

void Services::BindAll(Bridge& bridge) {
  app.Bind(bridge);
  cli.Bind(bridge);
  runAnalyze.Bind(bridge);
  spineServices.Bind(bridge);
  spineCommons.Bind(bridge);
  thumbnails.Bind(bridge);
  remoteHandler->Bind(bridge);
  updater.Bind(bridge);
  pageSession.Bind(bridge);
  exporter.Bind(bridge);
}

void Services::OnStartup(Context* ctx) {
  app.SetContext(ctx);
  cli.Startup(ctx);
  runAnalyze.Startup(ctx);
  spineServices.Startup(ctx);
  spineCommons.Startup(ctx);
  remoteHandler->Startup(ctx);
  updater.Startup(ctx);
  exporter.SetContext(ctx);
}

Host::Host(const BuiltinFiles* files, std::string framelessSetting)
    : router_(files, [this] { return services_.app.context(); }) {
  services_.BindAll(bridge_);
  router_.SetExports(&services_.exporter.batches());

  options_.title = "ORVANE";
  options_.minWidth = 1000;
  options_.minHeight = 600;
  options_.frameless = DecideFrameless(framelessSetting);
  options_.background = Colour{8, 7, 8, 255};
  options_.webviewRuntimeFolder = SideBySideRuntimeFolder(ExecutablePath());
  SetWebViewBrowserArguments();

  App* app = &services_.app;
  options_.menu.title = "ORVANE";
  options_.menu.items = {
      {"About ORVANE", "",
       [app] {
         if (Context* ctx = app->context()) ctx->EmitEvent("open_about_modal", Json::array());
       }},
      {"Check for Updates", "u",
       [app] {
         if (Context* ctx = app->context()) ctx->EmitEvent("open_update_modal", Json::array());
       }},
      {"", "", nullptr, true},
      {"Quit ORVANE", "q", nullptr, false, true},
  };
  options_.router = &router_;
  options_.bridge = &bridge_;
  options_.onStartup = [this](Context* ctx) { services_.OnStartup(ctx); };
}

int Host::Run(Shell& shell) {
  Status st = shell.Run(options_);
  // The shell goes before this host does; calls the page left running still
  // reach it and the services.
  bridge_.WaitForCalls(kBridgeCallsAtEnd);
  if (st.ok()) return 0;
  // A start that failed is a failure to whoever started it (a script, a
  // service manager), not only a line on the terminal.
  std::cerr << "Error: " << st.error().message() << std::endl;
  return 1;
}

}  // namespace orvane
