// What the host hands a shell: window options, menu, the router and the
// bridge. A shell is a thin adapter: desktop (GTK + WebKit) or browser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/context.h"
#include "router/router.h"
#include "support/result.h"

namespace orvane {

struct MenuItem {
  std::string label;        // empty for a separator
  std::string accelerator;  // key used with Command-or-Control ("u"), or empty
  std::function<void()> action;
  bool separator = false;
  bool quits = false;  // the shell ends the application itself
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

struct Colour {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowOptions {
  std::string title;
  int minWidth = 0;
  int minHeight = 0;
  bool frameless = false;
  Colour background;
  std::string webviewRuntimeFolder;  // used by a WebView2 shell only
  Menu menu;
  const Router* router = nullptr;
  const Bridge* bridge = nullptr;
  // Called once after the window exists and before the page loads.
  std::function<void(Context*)> onStartup;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Returns when the application ends.
  virtual Status Run(const WindowOptions& options) = 0;
};

}  // namespace orvane
