// The small App service: platform names and the window colour.
#pragma once

#include <cstdint>
#include <string>

#include "support/service.h"

namespace orvane {

// The build's real operating system and processor words.
std::string BuildOS();    // "linux", "windows", "darwin"
std::string BuildArch();  // "amd64", "arm64", ...

class App : public ServiceBase {
 public:
  std::string Greet(std::string name);
  std::string Platform();
  std::string CurrentPlatform();
  void SetWindowColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
};

}  // namespace orvane
