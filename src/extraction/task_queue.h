// Extraction work: a request is split into tasks (one per source folder) that
// wait in a bounded queue and are run one at a time by a single worker, which
// starts the tool, passes its output on and reports each task's state.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bridge/context.h"
#include "extraction/build_cli.h"
#include "support/json.h"
#include "support/result.h"

namespace orvane {

enum TaskStatus : int64_t {
  StatusPending = 0,  // queued
  StatusRunning = 1,  // the tool is running
  StatusDone = 2,     // the tool ended with success
  StatusFailed = 3,   // the tool could not start or ended with failure
};

// One run of the tool over one source folder. Crosses to the page with the
// field names themselves as keys.
struct ExtractionTask {
  std::string SourcePath;
  std::string OutputPath;
  TaskStatus Status = StatusPending;
  int64_t Attempts = 0;  // failed tasks are not retried
  std::string Name;      // display name: the source folder's base name
  // Why a failed task failed, in words for the page; empty otherwise.
  std::string Error;
};

void to_json(Json& j, const ExtractionTask& t);

// What travels through the queue; never reaches the page.
struct WorkPackage {
  ExtractionTask Task;
  ExtractionOptions Options;
};

inline constexpr std::size_t kTaskQueueCapacity = 100;
// A line of tool output longer than this reaches the page in pieces.
inline constexpr std::size_t kMaxToolLine = 65536;

// A first-in first-out channel of packages with a fixed room; senders wait
// while it is full, the receiver while it is empty.
class TaskQueue {
 public:
  explicit TaskQueue(std::size_t capacity = kTaskQueueCapacity) : capacity_(capacity) {}

  // False only once the queue is closed.
  bool Send(WorkPackage package);
  // Empty once the queue is closed.
  std::optional<WorkPackage> Receive();
  // Wakes every waiting sender and receiver; later sends fail.
  void Close();
  // How many packages the receiver has taken so far.
  int64_t taken() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<WorkPackage> items_;
  int64_t taken_ = 0;
  bool closed_ = false;
};

// The queue with its single worker. The worker lives until this object goes;
// destroying it ends a running tool and drops what is still queued.
class ExtractionQueue {
 public:
  explicit ExtractionQueue(std::size_t capacity = kTaskQueueCapacity);
  ~ExtractionQueue();
  ExtractionQueue(const ExtractionQueue&) = delete;
  ExtractionQueue& operator=(const ExtractionQueue&) = delete;

  // Starts the worker once; events go to ctx, dllPath leads every command.
  // Later calls do nothing.
  void StartWorker(Context* ctx, std::string dllPath);

  // One task per folder that directly holds files, all sharing the request's
  // output path. Blocks while the queue is full. A walk error ends the call;
  // what was queued before it stays queued.
  Status QueueTasks(const ExtractionOptions& options);
  // One task for the input folder ("Root_Assets" into "RootFiles") and one
  // per immediate subfolder, each with an output folder of its own.
  Status OldQueueTasks(const ExtractionOptions& options);

  int64_t taken() const { return queue_.taken(); }

  // The tool's program file for the tasks the worker takes from now on.
  void SetToolPath(std::string dllPath);
  std::string toolPath() const;
  // The .NET host chosen in the settings; empty: "dotnet" from the search path.
  void SetDotnetPath(std::string path);
  std::string dotnetPath() const;

  struct Running;  // the tool currently started by the worker

 private:
  void work(Context* ctx);
  Status send(ExtractionTask task, const ExtractionOptions& options);

  TaskQueue queue_;
  std::unique_ptr<Running> running_;
  std::once_flag started_;
  mutable std::mutex toolMu_;
  std::string toolPath_;
  std::string dotnetPath_;
  std::thread worker_;
};

// The .NET host that runs the tool: the configured program when one is set
// (it must be there), else "dotnet" from the search path. The error says
// what to do, in words for the page.
Result<std::string> FindDotnet(const std::string& configured);

// Runs the tool for one task: "task_update" at start (Status 1) and at the
// end (2 or 3, after the last output line), "cli_log" per line of standard
// output, and a "link:log" line for its start and its end (with the reason
// of a failure, also kept in the task's Error); on success renames the output
// folder. Returns the finished task.
ExtractionTask runTask(Context* ctx, const std::string& dllPath, const ExtractionTask& task,
                       const ExtractionOptions& options, const std::string& dotnetPath = "");

// Moves a finished task's output folder to a sibling named after the most
// common file-name stem inside it, unless that stem is the task's own name.
void renameToMeaningful(const ExtractionTask& task);

// path itself when nothing is there, else the first free "path-1",
// "path-2", ...; gives up after 10,000 candidates.
Result<std::string> getUniquePath(const std::string& path);

}  // namespace orvane
