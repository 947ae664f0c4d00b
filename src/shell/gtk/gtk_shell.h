// The desktop shell: a GTK 3 window hosting a WebKitGTK view. The page comes
// from the custom scheme "orvane://app/" through the router; bridge calls
// arrive over the script message handler "orvane" and run on worker threads;
// results, events and every window or dialog operation go through the GTK
// main thread, so services may use the context from any thread.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace orvane {

// Set for the process an update restarts into: the old one still holds the
// session's single-instance name for a moment.
inline constexpr const char* kDesktopHandoverVariable = "ORVANE_DESKTOP_HANDOVER";

class GtkShell : public Shell, public Context, public Dialogs {
 public:
  GtkShell();
  ~GtkShell() override;

  // Fails when no display can be opened; returns when the window closes.
  Status Run(const WindowOptions& options) override;

  // Context
  void EmitEvent(const std::string& name, const Json& data) override;
  Dialogs& dialogs() override { return *this; }
  void SetBackgroundColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
  void WindowMaximise() override;
  void WindowMinimise() override;
  void Quit() override;
  void BrowserOpenURL(const std::string& url) override;
  // The process started after an update waits for this one to leave the
  // session bus name (see main_desktop.cpp).
  std::vector<std::pair<std::string, std::string>> RestartEnvironment() const override;

  // Brings the window to the front (paths handed over by a second start).
  void Present();

  // Dialogs: native GTK dialogs, shown on the main thread while the caller waits.
  Result<std::string> OpenDirectory(const OpenDialogOptions& options) override;
  Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions& options) override;
  Result<std::string> SaveFile(const OpenDialogOptions& options) override;
  Status MessageInfo(const std::string& title, const std::string& message) override;

  // What the window's drop target does with a drop of files or folders:
  // their local paths go to the page as "files_dropped", which imports them.
  // The drag-data-received handler calls this with the drop's URIs.
  void ReceiveDroppedUris(const std::vector<std::string>& uris);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
