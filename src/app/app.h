// The small App service: platform names and the window colour.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "spine/launch_paths.h"
#include "support/result.h"
#include "support/service.h"

namespace orvane {

// The build's real operating system and processor words.
std::string BuildOS();    // "linux", "windows", "darwin"
std::string BuildArch();  // "amd64", "arm64", ...

// Names a folder the page imports as it starts (for smoke tests and scripted
// runs), as a command-line folder would be.
inline constexpr const char* kStartupFolderVariable = "ORVANE_IMPORT_FOLDER";

class App : public ServiceBase {
 public:
  std::string Greet(std::string name);
  std::string Platform();
  std::string CurrentPlatform();
  // The folder of kStartupFolderVariable, or "" when it is unset.
  std::string StartupFolder();
  // Each channel 0-255; anything else is refused rather than wrapped.
  Status SetWindowColor(int64_t r, int64_t g, int64_t b, int64_t a);

  // Paths from the command line or a second start wait here until the page
  // takes them; once the page can hear it, "launch_paths" tells it to.
  void QueueLaunch(const LaunchRequest& request);
  // Everything queued so far, merged in order, and forgets it (a reload of
  // the page does not open the same paths again).
  LaunchRequest TakeLaunchPaths();
  void Bind(class Bridge& bridge);

 private:
  std::mutex launchMu_;
  LaunchRequest launch_;
};

}  // namespace orvane
