#include "app/app.h"

#include <iostream>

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

void App::SetWindowColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (Context* ctx = context()) ctx->SetBackgroundColour(r, g, b, a);
}

}  // namespace orvane
