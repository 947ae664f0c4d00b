// The browser shell: a loopback HTTP server carrying the same router and
// bridge as the desktop. Calls are POSTs, events a Server-Sent Events stream,
// dialogs an in-page picker the page answers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <set>
#include <functional>
#include <string>

#include "shell/shell.h"
#include "support/files.h"

#include "shell/web/request_gate.h"

namespace orvane {

// Set, with the port and the token, by a process that restarts into a new
// one (an update): the new one takes over the same address.
inline constexpr const char* kWebHandoverVariable = "ORVANE_WEB_HANDOVER";

struct WebShellConfig {
  int port = 0;       // 0: any free port
  std::string token;  // empty: a random one per start
  // How long a port in use is tried again: a process taking over the address
  // waits for the old one to close it. Zero fails at once.
  std::chrono::milliseconds bindRetry{0};
  // Where the ready line goes (standard output by default).
  std::function<void(const std::string&)> announce;

  // Reads ORVANE_WEB_PORT and ORVANE_WEB_TOKEN, and ORVANE_WEB_HANDOVER
  // (which it clears, so that it reaches no other child process).
  static WebShellConfig FromEnvironment();
};

// At least 32 random lower-case hex characters.
std::string RandomToken();

class WebShell : public Shell, public Context, public Dialogs {
 public:
  explicit WebShell(WebShellConfig config);
  ~WebShell() override;

  Status Run(const WindowOptions& options) override;
  // Stops a running server (also what Quit does).
  void Stop();
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // Context
  void EmitEvent(const std::string& name, const Json& data) override;
  Dialogs& dialogs() override { return *this; }
  void SetBackgroundColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
  void WindowMaximise() override {}
  void WindowMinimise() override {}
  void Quit() override { Stop(); }
  void BrowserOpenURL(const std::string& url) override;
  // The same port and token, and the hand-over mark.
  std::vector<std::pair<std::string, std::string>> RestartEnvironment() const override;

  // Dialogs, answered by the page's picker
  Result<std::string> OpenDirectory(const OpenDialogOptions& options) override;
  Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions& options) override;
  Result<std::string> SaveFile(const OpenDialogOptions& options) override;
  Status MessageInfo(const std::string& title, const std::string& message) override;

  Colour lastBackground() const;

 private:
  struct Subscriber;
  struct PendingDialog {
    bool done = false;
    Json answer;
  };

  // Whether a request is answered, and on which lane: Host and Fetch
  // Metadata first, then the token header for everything but the page's files.
  Admission Admit(const std::string& method, const std::string& path,
                  const std::function<std::string(const char*)>& header) const;
  // Asks the page and waits for its answer; null when cancelled or no page listens.
  Json AskPage(const std::string& kind, const OpenDialogOptions& options, const std::string& message = "");
  void AnswerDialog(const std::string& id, const Json& answer);
  void CancelAllDialogs();
  Json ListDirectory(const std::string& path) const;
  // The host's menu as the page draws it, and one item's action.
  Json MenuItems() const;
  // Answers whether the item ends the application (its action is then the caller's).
  Result<bool> ActivateMenuItem(size_t index);
  // Writes one dropped file below this run's upload folder; answers its path
  // and the drop's folder, or why it was refused.
  Json ReceiveUpload(const std::string& batch, const std::string& relative,
                     const std::function<bool(const std::function<bool(const char*, size_t)>&)>& read, int& status);
  // Stops the server once the current request's answer is out; the stop is
  // joined before the shell goes.
  void StopAfterAnswer();
  void JoinStopper();

  WebShellConfig config_;
  std::string token_;
  // Differs in every process, the token may not: tells a page whether the
  // process answering its address is the one that served it.
  std::string instance_;
  int port_ = 0;
  Menu menu_;
  std::unique_ptr<GatedServer> server_;
  std::mutex stopperMu_;
  std::thread stopper_;
  std::atomic<bool> serving_{false};

  mutable std::mutex mu_;
  std::set<std::shared_ptr<Subscriber>> subscribers_;
  // Set by Stop(): a stream that arrives later is refused, since nothing
  // would close it.
  bool stopping_ = false;
  std::map<std::string, PendingDialog> dialogs_;
  std::condition_variable dialogCv_;
  uint64_t nextDialog_ = 1;
  // This run's upload folder (empty until the first upload); removed at the end of Run.
  std::string uploadRun_;
  std::unique_ptr<FileLock> uploadClaim_;  // held while uploadRun_ exists
  const std::string uploadRunId_ = RandomToken().substr(0, 16);
  Colour background_;
};

}  // namespace orvane
