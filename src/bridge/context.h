// What a service may ask of the shell: emit events, show dialogs, operate the
// window. Services hold a Context* set once by the start callback; tests pass
// a recording fake, the shells pass the real thing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"

#include "support/result.h"

namespace orvane {

struct FileFilter {
  std::string displayName;  // "Spine Assets"
  std::string pattern;      // "*.skel;*.json;*.atlas;*.png"
};

struct OpenDialogOptions {
  std::string title;
  std::string defaultDirectory;
  std::string defaultFilename;
  std::vector<FileFilter> filters;
  // Save dialogs: the dialog itself asks before a file is replaced.
  bool confirmOverwrite = true;
};

// Native (desktop) or in-page (browser) dialogs. A cancelled dialog answers
// an empty text or an empty list, never an error.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual Result<std::string> OpenDirectory(const OpenDialogOptions& options) = 0;
  virtual Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions& options) = 0;
  virtual Result<std::string> SaveFile(const OpenDialogOptions& options) = 0;
  virtual Status MessageInfo(const std::string& title, const std::string& message) = 0;
};

class Context {
 public:
  virtual ~Context() = default;
  // data is a JSON array of the event's values (possibly empty).
  virtual void EmitEvent(const std::string& name, const Json& data) = 0;
  virtual Dialogs& dialogs() = 0;
  virtual void SetBackgroundColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
  virtual void WindowMaximise() = 0;
  virtual void WindowMinimise() = 0;
  virtual void Quit() = 0;
  virtual void BrowserOpenURL(const std::string& url) = 0;
  // Variables a process started to take this one's place (an update's
  // restart) needs, e.g. the browser shell's address. Most shells need none.
  virtual std::vector<std::pair<std::string, std::string>> RestartEnvironment() const { return {}; }

  // Convenience for the "link:log" event the log console listens to.
  void Log(const std::string& level, const std::string& message) {
    EmitEvent("link:log", Json::array({{{"level", level}, {"message", message}}}));
  }
};

}  // namespace orvane
