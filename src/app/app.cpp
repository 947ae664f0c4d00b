/*
 * Tells the page which platform this build is for, forwards a checked window colour, and holds
 * launch paths until the page collects them. Bind publishes the methods to the page under
 * "main.App." names. Launch paths pass through launch_, guarded by launchMu_: QueueLaunch appends
 * and sends an event with no paths in it, and TakeLaunchPaths hands over the content and empties
 * it.
 */
#include "app/app.h"

#include "bridge/bridge.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

namespace orvane {

std::string BuildOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

// The macros describe the build's target, not the machine: a 32-bit x86 build answers "386" on a
// 64-bit processor too.
std::string BuildArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

std::string App::Greet(std::string name) {
  std::cout << "CMD: " << name << std::endl;
  return name + " + 1";
}

std::string App::Platform() { return BuildOS(); }

std::string App::CurrentPlatform() { return BuildOS() + "_" + BuildArch(); }

std::string App::StartupFolder() {
  const char* folder = std::getenv(kStartupFolderVariable);
  return folder ? folder : "";
}

Status App::SetWindowColor(int64_t r, int64_t g, int64_t b, int64_t a) {
  // All four are checked before any narrowing, since a cast to uint8_t would turn 256 into 0. The
  // first bad channel is the one named in the error.
  const std::pair<const char*, int64_t> channels[] = {{"red", r}, {"green", g}, {"blue", b}, {"alpha", a}};
  for (auto [name, value] : channels)
    if (value < 0 || value > 255)
      return Error("window colour " + std::string(name) + " " + std::to_string(value) + " is outside 0-255");
  // Without a context a valid colour still answers Ok, with no window to apply it to.
  if (Context* ctx = context())
    ctx->SetBackgroundColour(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                             static_cast<uint8_t>(a));
  return Ok();
}

void App::QueueLaunch(const LaunchRequest& request) {
  if (request.empty()) return;
  {
    std::lock_guard<std::mutex> lock(launchMu_);
    launch_.targets.insert(launch_.targets.end(), request.targets.begin(), request.targets.end());
    launch_.problems.insert(launch_.problems.end(), request.problems.begin(), request.problems.end());
  }
  // Before the start callback the page is not there yet; it asks at start.
  if (Context* ctx = context()) ctx->EmitEvent("launch_paths", Json::array());
}

LaunchRequest App::TakeLaunchPaths() {
  std::lock_guard<std::mutex> lock(launchMu_);
  // Reading and clearing happen under one lock, so a request queued meanwhile is wholly in this
  // answer or wholly in the next.
  return std::exchange(launch_, LaunchRequest{});
}

void App::Bind(Bridge& bridge) {
  bridge.Bind("main.App.Greet", this, &App::Greet);
  bridge.Bind("main.App.Platform", this, &App::Platform);
  bridge.Bind("main.App.CurrentPlatform", this, &App::CurrentPlatform);
  bridge.Bind("main.App.StartupFolder", this, &App::StartupFolder);
  bridge.Bind("main.App.SetWindowColor", this, &App::SetWindowColor);
  bridge.BindRaw("main.App.TakeLaunchPaths",
                 [this](const Json&) { return CallOutcome::Value(LaunchRequestJson(TakeLaunchPaths())); });
}

}  // namespace orvane
