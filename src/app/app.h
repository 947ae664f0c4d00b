// The small App service: platform names and the window colour.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.h"
#include "support/service.h"

namespace orvane {

// The build's real operating system and processor words.
std::string BuildOS();    // "linux", "windows", "darwin"
std::string BuildArch();  // "amd64", "arm64", ...

// Names a folder the page imports as it starts (for smoke tests and scripted
// runs; the window reads no command line).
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
};

}  // namespace orvane
