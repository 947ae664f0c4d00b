#include "extraction/task_queue.h"

#include <gio/gio.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "support/files.h"
#include "support/paths.h"

namespace orvane {

void to_json(Json& j, const ExtractionTask& t) {
  j = Json{{"SourcePath", t.SourcePath},
           {"OutputPath", t.OutputPath},
           {"Status", static_cast<int64_t>(t.Status)},
           {"Attempts", t.Attempts},
           {"Name", t.Name}};
  if (!t.Error.empty()) j["Error"] = t.Error;
}

Result<std::string> FindDotnet(const std::string& configured) {
  if (!configured.empty()) {
    if (::access(configured.c_str(), X_OK) != 0)
      return Error("the .NET runtime set in Settings was not found: " + configured +
                   " — choose the dotnet program, or clear the field to use the one on PATH");
    return configured;
  }
  gchar* found = g_find_program_in_path("dotnet");
  if (!found) return Error("dotnet was not found on PATH — install the .NET runtime, or set its path in Settings");
  std::string path = found;
  g_free(found);
  return path;
}

// ---- queue ----

bool TaskQueue::Send(WorkPackage package) {
  std::unique_lock<std::mutex> lock(mu_);
  notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
  if (closed_) return false;
  items_.push_back(std::move(package));
  notEmpty_.notify_one();
  return true;
}

std::optional<WorkPackage> TaskQueue::Receive() {
  std::unique_lock<std::mutex> lock(mu_);
  notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (closed_) return std::nullopt;
  WorkPackage p = std::move(items_.front());
  items_.pop_front();
  ++taken_;
  notFull_.notify_one();
  return p;
}

void TaskQueue::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  notFull_.notify_all();
  notEmpty_.notify_all();
}

int64_t TaskQueue::taken() const {
  std::lock_guard<std::mutex> lock(mu_);
  return taken_;
}

// ---- one run of the tool ----

// Shared between the worker, the two output readers and whoever ends the
// queue: once stopping is set no event leaves and no tool starts, since the
// shell behind the context may already be gone.
struct ExtractionQueue::Running {
  std::mutex mu;
  GSubprocess* proc = nullptr;
  bool stopping = false;

  void emit(Context* ctx, const std::string& name, const Json& value) {
    if (!ctx) return;
    // Tool output and folder names need not be valid UTF-8; the event
    // encoders refuse such text, so it is replaced here.
    Json clean = Json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    std::lock_guard<std::mutex> lock(mu);
    if (!stopping) ctx->EmitEvent(name, Json::array({std::move(clean)}));
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mu);
    stopping = true;
    if (proc) g_subprocess_force_exit(proc);
  }
};

namespace {

// Cuts a byte stream into lines at LF, drops a CR before the LF, and hands
// over lines longer than kMaxToolLine in pieces of that size, so the pipe is
// always drained however long a line gets.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}

  void feed(const char* data, std::size_t n) {
    buf_.append(data, n);
    std::size_t start = 0;
    for (std::size_t lf; (lf = buf_.find('\n', start)) != std::string::npos; start = lf + 1)
      line(buf_.substr(start, lf - start));
    buf_.erase(0, start);
    // One byte more than a full piece is kept back: it may be the CR of a
    // CRLF whose LF has not arrived yet.
    while (buf_.size() > kMaxToolLine + 1) {
      onLine_(buf_.substr(0, kMaxToolLine));
      buf_.erase(0, kMaxToolLine);
    }
  }

  void finish() {
    if (!buf_.empty()) line(std::move(buf_));
    buf_.clear();
  }

 private:
  void line(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::size_t pos = 0;
    for (; text.size() - pos > kMaxToolLine; pos += kMaxToolLine) onLine_(text.substr(pos, kMaxToolLine));
    onLine_(pos == 0 ? text : text.substr(pos));
  }

  std::function<void(const std::string&)> onLine_;
  std::string buf_;
};

void drain(GInputStream* stream, LineSplitter& splitter) {
  std::vector<char> buf(65536);
  for (;;) {
    GError* err = nullptr;
    gssize n = g_input_stream_read(stream, buf.data(), buf.size(), nullptr, &err);
    if (n <= 0) {
      if (err) g_error_free(err);
      break;
    }
    splitter.feed(buf.data(), static_cast<std::size_t>(n));
  }
  splitter.finish();
}

// The last few lines the tool wrote to its error stream, kept to say why a
// run failed.
class LastLines {
 public:
  void add(const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(line.substr(0, kKeep));
    if (lines_.size() > 3) lines_.erase(lines_.begin());
  }
  std::string joined() {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += (out.empty() ? "" : " / ") + l;
    return out;
  }

 private:
  static constexpr std::size_t kKeep = 300;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Starts the .NET host (never through a shell) with args and waits for it
// while two threads read its output. Ok when it ran and exited with status
// 0; otherwise why not, in words for the page.
Status runTool(ExtractionQueue::Running& running, Context* ctx, const std::string& dotnet,
               const std::vector<std::string>& args, const std::string& taskName) {
  Result<std::string> program = FindDotnet(dotnet);
  if (!program.ok()) return program.error();
  std::vector<const gchar*> argv{program->c_str()};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  GSubprocess* proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(running.mu);
    if (running.stopping) return Error("the application is closing");
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_PIPE));
    GError* err = nullptr;
    proc = g_subprocess_launcher_spawnv(launcher, argv.data(), &err);
    g_object_unref(launcher);
    if (!proc) {
      std::string why = err ? err->message : "unknown error";
      if (err) g_error_free(err);
      return Error("could not start " + *program + ": " + why);
    }
    running.proc = proc;
  }

  LastLines lastErrors;
  LineSplitter out([&](const std::string& line) {
    consoleLine("CLI STDOUT: " + line);
    running.emit(ctx, "cli_log", Json{{"name", taskName}, {"message", line}});
  });
  LineSplitter errs([&](const std::string& line) {
    consoleLine("CLI STDERR: " + line);
    lastErrors.add(line);
  });
  std::thread outReader(drain, g_subprocess_get_stdout_pipe(proc), std::ref(out));
  std::thread errReader(drain, g_subprocess_get_stderr_pipe(proc), std::ref(errs));

  GError* err = nullptr;
  bool waited = g_subprocess_wait(proc, nullptr, &err);
  if (err) g_error_free(err);
  // The last lines are sent before the task's final state.
  outReader.join();
  errReader.join();

  Status result;
  if (!waited) {
    result = Error("lost track of the tool while it ran");
  } else if (g_subprocess_get_if_signaled(proc)) {
    result = Error("the tool was stopped by signal " + std::to_string(g_subprocess_get_term_sig(proc)));
  } else if (!g_subprocess_get_successful(proc)) {
    std::string why = "the tool ended with exit status " + std::to_string(g_subprocess_get_exit_status(proc));
    std::string said = lastErrors.joined();
    result = Error(said.empty() ? why : why + ": " + said);
  }
  {
    std::lock_guard<std::mutex> lock(running.mu);
    running.proc = nullptr;
  }
  g_object_unref(proc);
  return result;
}

void logTask(ExtractionQueue::Running& running, Context* ctx, const std::string& level, const std::string& message) {
  running.emit(ctx, "link:log", Json{{"level", level}, {"message", message}});
}

ExtractionTask runTaskWith(ExtractionQueue::Running& running, Context* ctx, const std::string& dllPath,
                           const std::string& dotnet, const ExtractionTask& original,
                           const ExtractionOptions& options) {
  ExtractionTask task = original;
  task.Status = StatusRunning;
  running.emit(ctx, "task_update", task);
  logTask(running, ctx, "info", "Extraction started: " + task.Name + " (" + task.SourcePath + ")");

  std::vector<std::string> args = BuildCLICommand(dllPath, options, task.SourcePath, task.OutputPath);
  if (Status st = runTool(running, ctx, dotnet, args, task.Name); st.ok()) {
    task.Status = StatusDone;
    renameToMeaningful(task);
    logTask(running, ctx, "info", "Extraction finished: " + task.Name);
  } else {
    task.Status = StatusFailed;
    task.Error = st.error().message();
    logTask(running, ctx, "error", "Extraction of " + task.Name + " failed: " + task.Error);
  }
  running.emit(ctx, "task_update", task);
  return task;
}

}  // namespace

ExtractionTask runTask(Context* ctx, const std::string& dllPath, const ExtractionTask& task,
                       const ExtractionOptions& options, const std::string& dotnetPath) {
  ExtractionQueue::Running running;
  return runTaskWith(running, ctx, dllPath, dotnetPath, task, options);
}

// ---- after a run ----

Result<std::string> getUniquePath(const std::string& path) {
  if (PathDoesNotExist(path)) return path;
  // Beyond this many taken names something other than clutter is at work
  // (a folder that denies every lookup, say); searching on would not end.
  constexpr int kMaxCandidates = 10000;
  for (int i = 1; i <= kMaxCandidates; ++i) {
    std::string candidate = path + "-" + std::to_string(i);
    if (PathDoesNotExist(candidate)) return candidate;
  }
  return Error("no free name for " + path + " after " + std::to_string(kMaxCandidates) + " tries");
}

void renameToMeaningful(const ExtractionTask& task) {
  std::map<std::string, int> counts;
  std::error_code ec;
  std::filesystem::directory_iterator it(task.OutputPath, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    ++counts[name.substr(0, name.find('.'))];
  }
  if (ec || counts.empty()) return;

  // Ties go to the stem that sorts first, so the outcome does not depend on
  // the listing order.
  auto best = counts.begin();
  for (auto c = counts.begin(); c != counts.end(); ++c)
    if (c->second > best->second) best = c;
  const std::string& stem = best->first;
  if (stem.empty() || stem == task.Name) return;

  Result<std::string> target = getUniquePath(JoinPath(dirName(task.OutputPath), stem));
  if (!target.ok()) return;
  std::filesystem::rename(task.OutputPath, *target, ec);  // a refused rename leaves the output in place
}

// ---- queue with its worker ----

ExtractionQueue::ExtractionQueue(std::size_t capacity) : queue_(capacity), running_(std::make_unique<Running>()) {}

ExtractionQueue::~ExtractionQueue() {
  queue_.Close();
  running_->stop();
  if (worker_.joinable()) worker_.join();
}

void ExtractionQueue::StartWorker(Context* ctx, std::string dllPath) {
  std::call_once(started_, [&] {
    SetToolPath(std::move(dllPath));
    worker_ = std::thread(&ExtractionQueue::work, this, ctx);
  });
}

void ExtractionQueue::SetToolPath(std::string dllPath) {
  std::lock_guard<std::mutex> lock(toolMu_);
  toolPath_ = std::move(dllPath);
}

std::string ExtractionQueue::toolPath() const {
  std::lock_guard<std::mutex> lock(toolMu_);
  return toolPath_;
}

void ExtractionQueue::SetDotnetPath(std::string path) {
  std::lock_guard<std::mutex> lock(toolMu_);
  dotnetPath_ = std::move(path);
}

std::string ExtractionQueue::dotnetPath() const {
  std::lock_guard<std::mutex> lock(toolMu_);
  return dotnetPath_;
}

void ExtractionQueue::work(Context* ctx) {
  while (std::optional<WorkPackage> p = queue_.Receive())
    runTaskWith(*running_, ctx, toolPath(), dotnetPath(), p->Task, p->Options);
}

Status ExtractionQueue::send(ExtractionTask task, const ExtractionOptions& options) {
  if (!queue_.Send(WorkPackage{std::move(task), options})) return Error("the extraction queue is closed");
  return Ok();
}

Status ExtractionQueue::QueueTasks(const ExtractionOptions& options) {
  std::set<std::string> queued;
  Status sendError;
  Status walk = walkTree(options.InputPath, [&](const WalkEntry& e) {
    if (e.isDir || !sendError.ok()) return sendError.ok();
    std::string folder = dirName(e.path);
    if (queued.insert(folder).second)
      sendError = send(ExtractionTask{folder, options.OutputPath, StatusPending, 0, baseName(folder)}, options);
    return true;
  });
  if (!walk.ok()) return walk;
  return sendError;
}

Status ExtractionQueue::OldQueueTasks(const ExtractionOptions& options) {
  std::set<std::string> queued;
  Result<std::string> rootOut = getUniquePath(JoinPath(options.OutputPath, "RootFiles"));
  if (!rootOut.ok()) return rootOut.error();
  if (Status st = send(ExtractionTask{options.InputPath, *rootOut, StatusPending, 0, "Root_Assets"}, options); !st.ok())
    return st;
  queued.insert(options.InputPath);

  Status failure;
  Status walk = walkTree(options.InputPath, [&](const WalkEntry& e) {
    if (!failure.ok()) return false;
    if (!e.isDir || e.path == options.InputPath) return true;
    if (queued.insert(e.path).second) {
      std::string name = baseName(e.path);
      Result<std::string> out = getUniquePath(JoinPath(options.OutputPath, name));
      failure = out.ok() ? send(ExtractionTask{e.path, *out, StatusPending, 0, name}, options) : Status(out.error());
    }
    return false;  // only the immediate subfolders
  });
  if (!walk.ok()) return walk;
  return failure;
}

}  // namespace orvane
