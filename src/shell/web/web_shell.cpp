#include "shell/web/web_shell.h"

#include <dirent.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include <httplib.h>

#include "shell/web/frame_socket.h"
#include "shell/web/upload_paths.h"
#include "support/files.h"
#include "support/random_hex.h"

namespace orvane {

namespace {

// Connections a burst of calls may queue before they are accepted.
constexpr int kListenBacklog = 1024;

// Where the gate hands the route its renamed Range header (see request_gate.h).
constexpr const char* kRangeCarrier = "X-Orvane-Range";

// SIGINT and SIGTERM end the server the way Quit does; the handler only
// writes to this pipe, which the gate watches.
int gSignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const int saved = errno;
  char b = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &b, 1);
  errno = saved;
}

bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

bool SameToken(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void SendJson(httplib::Response& res, const Json& body) {
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  // Bytes that are not UTF-8 (file names, tool output) must not end the process.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// Sends the span from the open file a piece at a time: memory stays flat
// however large the file.
void StreamFile(httplib::Response& res, std::shared_ptr<const FileSpan> file, const std::string& type) {
  res.set_content_provider(
      static_cast<size_t>(file->length()), type,
      [file, buffer = std::make_shared<std::vector<char>>()](size_t offset, size_t length, httplib::DataSink& sink) {
        // Large writes keep the route near the socket's own speed. The buffer
        // belongs to this response (no bigger than its file) and goes with
        // it, so idle pool threads hold nothing.
        constexpr uint64_t kPiece = 1024 * 1024;
        if (buffer->empty()) buffer->resize(static_cast<size_t>(std::min(kPiece, file->length())));
        long got = file->Read(offset, buffer->data(), std::min(length, buffer->size()));
        // A file cut short while being sent ends the connection, not the process.
        if (got <= 0) return false;
        return sink.write(buffer->data(), static_cast<size_t>(got));
      });
}

Json DialogOptionsJson(const OpenDialogOptions& o) {
  Json filters = Json::array();
  for (const auto& f : o.filters) filters.push_back({{"displayName", f.displayName}, {"pattern", f.pattern}});
  return {{"title", o.title},
          {"defaultDirectory", o.defaultDirectory},
          {"defaultFilename", o.defaultFilename},
          {"filters", filters}};
}

}  // namespace

struct WebShell::Subscriber {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  // Bytes waiting in `queue`.
  size_t queued = 0;
  bool closed = false;
};

namespace {
// Events a page has not read yet, at most; a page that stops reading loses
// its stream (it opens a new one when it reads again) instead of the back
// end growing without end.
constexpr size_t kMaxQueuedEventBytes = 4 * 1024 * 1024;
}  // namespace

WebShellConfig WebShellConfig::FromEnvironment() {
  WebShellConfig c;
  if (const char* p = std::getenv("ORVANE_WEB_PORT"); p && *p) c.port = std::atoi(p);
  if (const char* t = std::getenv("ORVANE_WEB_TOKEN"); t && *t) c.token = t;
  if (const char* h = std::getenv(kWebHandoverVariable); h && std::string(h) == "1") {
    // The old process is closing its socket as this one starts.
    c.bindRetry = std::chrono::seconds(15);
  }
  ::unsetenv(kWebHandoverVariable);
  return c;
}

std::string RandomToken() { return RandomHex(24); }

WebShell::WebShell(WebShellConfig config) : config_(std::move(config)) {
  token_ = config_.token.empty() ? RandomToken() : config_.token;
  instance_ = RandomToken();
}

WebShell::~WebShell() {
  Stop();
  JoinStopper();
}

void WebShell::StopAfterAnswer() {
  // From another thread, so this request's answer is written first; joined
  // before the shell goes, so it never runs on a shell that is gone.
  std::lock_guard<std::mutex> lock(stopperMu_);
  if (!stopper_.joinable()) stopper_ = std::thread([this] { Stop(); });
}

void WebShell::JoinStopper() {
  std::lock_guard<std::mutex> lock(stopperMu_);
  if (stopper_.joinable()) stopper_.join();
}

Admission WebShell::Admit(const std::string& method, const std::string& path,
                           const std::function<std::string(const char*)>& header) const {
  const std::string host = header("Host");
  const std::string port = std::to_string(port_);
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return {Lane::kRefuse, 403, "forbidden host\n"};
  // A browser names where a request comes from: nothing of another site, or
  // of another port of this host (the same site), is answered at all.
  const std::string site = header("Sec-Fetch-Site");
  if (site == "cross-site" || site == "same-site") return {Lane::kRefuse, 403, "forbidden\n"};
  // The page's built-in files are the same for everyone; calls, events,
  // uploads and the user's files need the token, in its header only.
  const bool needsToken = StartsWith(path, "/__orvane/") || StartsWith(path, "/spine-assets/");
  if (!needsToken) return {Lane::kPublic};
  // A WebSocket handshake can carry no header of the page's own: the token
  // comes in its protocol list, and only this page's own origin may open it.
  if (path == kExportSocketPath && method == "GET") {
    if (header("Origin") != "http://" + host || !SameToken(SocketToken(header("Sec-WebSocket-Protocol")), token_))
      return {Lane::kRefuse, 403, "forbidden\n"};
    return {Lane::kSocket};
  }
  if (!SameToken(header("X-Orvane-Token"), token_)) return {Lane::kRefuse, 403, "forbidden\n"};
  if (path == "/__orvane/events" && method == "GET") return {Lane::kStream};
  return {Lane::kCall};
}

Status WebShell::Run(const WindowOptions& options) {
  // Both the gate (on the raw head) and the library's routing (on its own
  // parse) ask the same question, so no difference between two parsers lets
  // a request past.
  server_ = std::make_unique<GatedServer>(
      [this](const RequestHead& head) {
        return Admit(head.method, head.DecodedPath(), [&head](const char* name) { return head.Header(name); });
      },
      GateLimits{},
      [router = options.router](int fd, const RequestHead& head, std::string_view early, const std::atomic<bool>& stopping) {
        ServeFrameSocket(fd, head, early, stopping, [router](const HttpRequest& request) { return router->Handle(request); });
      });
  GatedServer& svr = *server_;

  // No SO_REUSEPORT: a port another instance listens on must fail to bind,
  // not be shared with it. SO_REUSEADDR stays so a restart need not wait.
  int listener = -1;
  svr.set_socket_options([&listener](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listener = sock;
  });
  int port = config_.port > 0 ? config_.port : 0;
  if (port > 0) {
    const auto giveUp = std::chrono::steady_clock::now() + config_.bindRetry;
    for (;;) {
      errno = 0;
      if (svr.bind_to_port("127.0.0.1", port)) break;
      const int err = errno;
      if (err == EADDRINUSE && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      std::string why = err == EADDRINUSE ? "in use" : std::strerror(err);
      return Error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
  } else {
    port = svr.bind_to_any_port("127.0.0.1");
    if (port <= 0) return Error("cannot listen on 127.0.0.1");
  }
  // The library listens with a backlog of 5; listening again only widens it.
  if (listener >= 0) ::listen(listener, kListenBacklog);
  port_ = port;
  menu_ = options.menu;
  const Router* router = options.router;
  const Bridge* bridge = options.bridge;

  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    using HR = httplib::Server::HandlerResponse;
    Admission a = Admit(req.method, req.path, [&req](const char* name) { return req.get_header_value(name); });
    if (a.lane != Lane::kRefuse) return HR::Unhandled;
    res.status = a.status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(a.body, "text/plain; charset=utf-8");
    return HR::Handled;
  });

  // A body past the size limit never reaches a handler; say why. Bridge
  // messages are held to their own, smaller limit in their handlers.
  svr.set_payload_max_length(kMaxUploadBytes);
  svr.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    using HR = httplib::Server::HandlerResponse;
    if (res.status != 413) return HR::Unhandled;
    const size_t limit = req.path == "/__orvane/upload" ? kMaxUploadBytes : kMaxMessageBytes;
    SendJson(res, {{"error", "request too large (limit " + std::to_string(limit >> 20) + " MiB)"}});
    res.status = 413;
    return HR::Handled;
  }));

  // A browser's drop names no paths on this machine: the page sends each
  // dropped file here, then imports the drop's folder.
  svr.Post("/__orvane/upload", [this](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
    int status = 200;
    Json answer = ReceiveUpload(req.get_param_value("batch"), req.get_param_value("path"),
                                [&](const std::function<bool(const char*, size_t)>& sink) {
                                  return reader([&](const char* data, size_t length) { return sink(data, length); });
                                },
                                status);
    SendJson(res, answer);
    res.status = status;
  });

  svr.Post("/__orvane/call", [=, this](const httplib::Request& req, httplib::Response& res) {
    PageJson parsed = ParsePageJson(req.body);
    Json& body = parsed.value;
    if (!parsed.error.empty()) {
      SendJson(res, {{"error", parsed.error}});
      if (req.body.size() > kMaxMessageBytes) res.status = 413;
      return;
    }
    if (body.is_discarded() || !body.is_object() || !body.contains("name") || !body["name"].is_string()) {
      SendJson(res, {{"error", "invalid call"}});
      return;
    }
    std::string name = body["name"].get<std::string>();
    Json args = body.contains("args") ? std::move(body["args"]) : Json::array();
    if (name == "shell.Files.ListDirectory") {
      std::string dir = args.is_array() && !args.empty() && args[0].is_string() ? args[0].get<std::string>() : "";
      SendJson(res, {{"result", ListDirectory(dir)}});
    } else if (name == "shell.Dialog.Answer") {
      if (args.is_array() && !args.empty() && args[0].is_string())
        AnswerDialog(args[0].get<std::string>(), args.size() > 1 ? args[1] : Json(nullptr));
      SendJson(res, {{"result", nullptr}});
    } else if (name == "shell.Window.Quit") {
      SendJson(res, {{"result", nullptr}});
      StopAfterAnswer();
    } else if (name == "shell.Instance.Id") {
      SendJson(res, {{"result", instance_}});
    } else if (name == "shell.Menu.Items") {
      SendJson(res, {{"result", MenuItems()}});
    } else if (name == "shell.Menu.Activate") {
      Result<bool> quits = args.is_array() && !args.empty() && args[0].is_number_unsigned()
                               ? ActivateMenuItem(args[0].get<size_t>())
                               : Result<bool>(Error("invalid menu item"));
      if (!quits.ok()) {
        SendJson(res, {{"error", quits.error().message()}});
        return;
      }
      SendJson(res, {{"result", nullptr}});
      // Answer first: the page then knows the stop was asked for.
      if (quits.value()) StopAfterAnswer();
    } else {
      // The server already runs each request on a worker of its pool.
      SendJson(res, bridge->Invoke(name, args).ToJson());
    }
  });

  svr.Post("/__orvane/emit", [this](const httplib::Request& req, httplib::Response& res) {
    PageJson parsed = ParsePageJson(req.body);
    Json& body = parsed.value;
    if (!parsed.error.empty()) {
      SendJson(res, {{"error", parsed.error}});
      if (req.body.size() > kMaxMessageBytes) res.status = 413;
      return;
    }
    if (body.is_discarded() || !body.is_object() || !body.contains("name") || !body["name"].is_string()) {
      SendJson(res, {{"error", "invalid event"}});
      return;
    }
    Json data = body.contains("data") && body["data"].is_array() ? std::move(body["data"]) : Json::array();
    EmitEvent(body["name"].get<std::string>(), data);
    SendJson(res, {{"result", nullptr}});
  });

  svr.Get("/__orvane/events", [this](const httplib::Request&, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) {
        res.status = 503;
        res.set_header("Cache-Control", "no-store");
        res.set_content("stopping\n", "text/plain; charset=utf-8");
        return;
      }
      subscribers_.insert(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub](size_t, httplib::DataSink& sink) {
          std::unique_lock<std::mutex> lock(sub->mu);
          if (!sub->cv.wait_for(lock, std::chrono::seconds(10),
                                [&] { return !sub->queue.empty() || sub->closed; })) {
            lock.unlock();
            static const char ping[] = ": ping\n\n";
            return sink.write(ping, sizeof ping - 1);
          }
          if (sub->closed) return false;
          while (!sub->queue.empty()) {
            std::string chunk = std::move(sub->queue.front());
            sub->queue.pop_front();
            sub->queued -= chunk.size();
            lock.unlock();
            if (!sink.write(chunk.data(), chunk.size())) return false;
            lock.lock();
          }
          return true;
        },
        [this, sub](bool) {
          bool none;
          {
            std::lock_guard<std::mutex> lock(mu_);
            subscribers_.erase(sub);
            none = subscribers_.empty();
          }
          // With no page left, nobody can answer an open dialog.
          if (none) CancelAllDialogs();
        });
    // Announce the stream at once so the page knows it is live.
    std::lock_guard<std::mutex> lock(sub->mu);
    sub->queue.push_back(": connected\n\n");
    sub->queued += sub->queue.back().size();
  });

  // Everything else: built-in files, then the asset route, for every method.
  // (Export frames come over the frame socket.)
  auto serve = [router](const httplib::Request& req, httplib::Response& res) {
    const std::string& target = req.target.empty() ? req.path : req.target;
    HttpRequest request;
    request.method = req.method;
    request.path = target.substr(0, target.find('?'));
    for (std::string_view name : kAssetRequestHeaders) {
      std::string key(name);
      // The library never sees a Range header: it would answer some itself.
      std::string carrier = key == "range" ? kRangeCarrier : key;
      if (req.has_header(carrier.c_str())) request.headers[key] = req.get_header_value(carrier.c_str());
    }
    HttpResponse out = router->Handle(request);
    res.status = out.status;
    std::string type;
    for (const auto& [k, v] : out.headers) {
      if (k == "Content-Type") type = v;
      else res.set_header(k, v);
    }
    if (out.file && out.file->length() > 0) {
      StreamFile(res, out.file, type.empty() ? "application/octet-stream" : type);
    } else if (!out.body.empty() || !type.empty()) {
      res.set_content(std::move(out.body), type.empty() ? "application/octet-stream" : type);
    }
  };
  svr.Get(".*", serve);
  svr.Post(".*", serve);
  svr.Put(".*", serve);
  svr.Delete(".*", serve);
  svr.Patch(".*", serve);
  svr.Options(".*", serve);

  serving_ = true;  // from here on a Stop() waits for the accept loop
  if (options.onStartup) options.onStartup(this);

  // The token goes in the fragment, which the browser never sends anywhere;
  // the page takes it from there.
  std::string line = "ORVANE WEB: http://127.0.0.1:" + std::to_string(port) + "/#token=" + token_;
  if (config_.announce) {
    config_.announce(line);
  } else {
    std::cout << line << std::endl;
  }
  struct sigaction stop {}, oldInt {}, oldTerm {};
  if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) gSignalPipe[0] = gSignalPipe[1] = -1;
  if (gSignalPipe[0] >= 0) {
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &stop, &oldInt);
    ::sigaction(SIGTERM, &stop, &oldTerm);
  }
  bool clean = svr.Serve(gSignalPipe[0], [this] { Stop(); });
  // Streams use this shell until they end: close every one (also when the
  // accept loop ended on its own), then wait for them.
  Stop();
  svr.WaitForStreams();
  JoinStopper();
  if (gSignalPipe[0] >= 0) {
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
  }
  serving_ = false;
  // Dropped files stay: the library lists them again at the next start. The
  // run's claim on its folder ends with the run.
  {
    std::lock_guard<std::mutex> lock(mu_);
    uploadClaim_.reset();
  }
  if (!clean) return Error("the web server stopped unexpectedly");
  return Ok();
}

void WebShell::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (const auto& sub : subscribers_) {
      std::lock_guard<std::mutex> l(sub->mu);
      sub->closed = true;
      sub->cv.notify_all();
    }
  }
  CancelAllDialogs();
  // Safe before the server runs: it then ends at once.
  if (server_) server_->Stop();
}

void WebShell::EmitEvent(const std::string& name, const Json& data) {
  Json payload = {{"name", name}, {"data", data.is_array() ? data : Json::array({data})}};
  std::string chunk = "data: " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& sub : subscribers_) {
    std::lock_guard<std::mutex> l(sub->mu);
    if (sub->closed) continue;
    if (sub->queued + chunk.size() > kMaxQueuedEventBytes) {
      sub->closed = true;
      sub->queue.clear();
      sub->queued = 0;
    } else {
      sub->queue.push_back(chunk);
      sub->queued += chunk.size();
    }
    sub->cv.notify_all();
  }
}

void WebShell::SetBackgroundColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // There is no window behind a browser tab; the colour is only remembered.
  std::lock_guard<std::mutex> lock(mu_);
  background_ = Colour{r, g, b, a};
}

Colour WebShell::lastBackground() const {
  std::lock_guard<std::mutex> lock(mu_);
  return background_;
}

std::vector<std::pair<std::string, std::string>> WebShell::RestartEnvironment() const {
  return {{"ORVANE_WEB_PORT", std::to_string(port_)}, {"ORVANE_WEB_TOKEN", token_}, {kWebHandoverVariable, "1"}};
}

Json WebShell::MenuItems() const {
  Json items = Json::array();
  for (const MenuItem& item : menu_.items) {
    if (item.separator) {
      items.push_back({{"separator", true}});
      continue;
    }
    items.push_back({{"label", item.label}, {"accelerator", item.accelerator}, {"quits", item.quits}});
  }
  return {{"title", menu_.title}, {"items", items}};
}

Result<bool> WebShell::ActivateMenuItem(size_t index) {
  if (index >= menu_.items.size() || menu_.items[index].separator) return Error("invalid menu item");
  const MenuItem& item = menu_.items[index];
  if (item.quits) return true;
  if (item.action) item.action();
  return false;
}

void WebShell::BrowserOpenURL(const std::string& url) {
  EmitEvent("orvane:open_url", Json::array({url}));
}

Json WebShell::AskPage(const std::string& kind, const OpenDialogOptions& options, const std::string& message) {
  std::string id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (subscribers_.empty()) return nullptr;  // no page to ask
    id = std::to_string(nextDialog_++);
    dialogs_[id] = PendingDialog{};
  }
  Json request = DialogOptionsJson(options);
  request["id"] = id;
  request["kind"] = kind;
  request["message"] = message;
  EmitEvent("orvane:dialog", Json::array({request}));
  std::unique_lock<std::mutex> lock(mu_);
  dialogCv_.wait(lock, [&] { return dialogs_[id].done; });
  Json answer = dialogs_[id].answer;
  dialogs_.erase(id);
  return answer;
}

void WebShell::AnswerDialog(const std::string& id, const Json& answer) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = dialogs_.find(id);
  if (it == dialogs_.end()) return;
  it->second.done = true;
  it->second.answer = answer;
  dialogCv_.notify_all();
}

void WebShell::CancelAllDialogs() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [_, d] : dialogs_) d.done = true;
  dialogCv_.notify_all();
}

Result<std::string> WebShell::OpenDirectory(const OpenDialogOptions& options) {
  Json a = AskPage("folder", options);
  return a.is_string() ? a.get<std::string>() : std::string();
}

Result<std::vector<std::string>> WebShell::OpenMultipleFiles(const OpenDialogOptions& options) {
  Json a = AskPage("files", options);
  std::vector<std::string> out;
  if (a.is_array())
    for (const auto& v : a)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

Result<std::string> WebShell::SaveFile(const OpenDialogOptions& options) {
  Json a = AskPage("save", options);
  return a.is_string() ? a.get<std::string>() : std::string();
}

Status WebShell::MessageInfo(const std::string& title, const std::string& message) {
  OpenDialogOptions o;
  o.title = title;
  AskPage("message", o, message);
  return Ok();
}

Json WebShell::ReceiveUpload(const std::string& batch, const std::string& relative,
                             const std::function<bool(const std::function<bool(const char*, size_t)>&)>& read,
                             int& status) {
  auto refuse = [&status](int code, const std::string& why) {
    status = code;
    return Json{{"error", why}};
  };
  Result<std::string> run = UploadRunFolder(uploadRunId_);
  if (!run.ok()) return refuse(500, run.error().message());
  Result<std::string> folder = UploadBatchFolder(*run, batch);
  if (!folder.ok()) return refuse(400, folder.error().message());
  Result<std::string> target = UploadFilePath(*folder, relative);
  if (!target.ok()) return refuse(400, target.error().message());
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!uploadClaim_) {
      Result<FileLock> claim = ClaimUploadRun(*run);
      if (!claim.ok()) return refuse(500, "cannot create upload folder: " + claim.error().message());
      uploadClaim_ = std::make_unique<FileLock>(std::move(*claim));
      uploadRun_ = *run;
    }
  }
  if (Status st = MakeFolderAll(std::filesystem::path(*target).parent_path().string(), 0755); !st.ok())
    return refuse(500, "cannot create upload folder: " + st.error().message());
  Result<ReplacingWriter> out = ReplacingWriter::Open(*target, 0644, ".part");
  if (!out.ok()) return refuse(500, "cannot write upload: " + out.error().message());
  uint64_t size = 0;
  std::optional<Error> writeError;
  bool whole = read([&](const char* data, size_t length) {
    size += length;
    if (size > kMaxUploadBytes) return false;
    if (Status st = out->Write(std::string_view(data, length)); !st.ok()) {
      writeError = st.error();
      return false;
    }
    return true;
  });
  if (size > kMaxUploadBytes)
    return refuse(413, "request too large (limit " + std::to_string(kMaxUploadBytes >> 20) + " MiB)");
  if (writeError) return refuse(500, "cannot write upload: " + writeError->message());
  if (!whole) return refuse(400, "upload broke off");
  if (Status st = out->Commit(); !st.ok()) return refuse(500, "cannot write upload: " + st.error().message());
  return Json{{"result", {{"path", *target}, {"folder", *folder}}}};
}

Json WebShell::ListDirectory(const std::string& requested) const {
  namespace fs = std::filesystem;
  std::string dir = requested;
  if (dir.empty()) {
    const char* home = std::getenv("HOME");
    dir = home && *home ? home : "/";
  }
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(dir), ec).lexically_normal();
  std::string clean = p.string();
  if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  Json entries = Json::array();
  std::string error;
  std::vector<std::pair<std::string, bool>> items;
  if (DIR* d = ::opendir(clean.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      bool isDir = ::stat((clean + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      items.emplace_back(name, isDir);
    }
    ::closedir(d);
  } else {
    error = "cannot read folder: " + clean;
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second;  // folders first
    return a.first < b.first;
  });
  for (const auto& [name, isDir] : items) entries.push_back({{"name", name}, {"isDir", isDir}});
  std::string parent = clean == "/" ? "" : fs::path(clean).parent_path().string();
  return {{"path", clean}, {"parent", parent}, {"entries", entries}, {"error", error}};
}

}  // namespace orvane
