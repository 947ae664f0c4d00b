/*
 * Measures the memory of this process and of the tool processes it has started, and offers the
 * figures to the page through the bridge. GetMemoryStats takes the heap figure from the allocator
 * and the rest from /proc: ReadStat picks out the direct children with the worker's name, then
 * ResidentBytes measures each of them. Nothing is kept between calls, so each call scans /proc
 * afresh.
 */
#include "monitor/run_analyze.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace orvane {

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr const char* kWorkerName = "dotnet";

// Resident bytes of a process from /proc/<pid>/statm (second field, in pages).
std::optional<uint64_t> ResidentBytes(const std::string& procDir) {
  // The "e" mode closes the file on exec, so a tool started by another thread meanwhile does not
  // inherit it.
  FILE* f = std::fopen((procDir + "/statm").c_str(), "re");
  if (!f) return std::nullopt;
  unsigned long long size = 0, resident = 0;
  int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  if (n != 2) return std::nullopt;
  long page = ::sysconf(_SC_PAGESIZE);
  // 25600 resident pages of 4096 bytes give 104857600 bytes, which is 100 MiB.
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(page > 0 ? page : 4096);
}

struct ProcessEntry {
  std::string name;  // the kernel's command name: the executable's base name
  long parent = -1;
};

// Reads "pid (comm) state ppid ..." from /proc/<pid>/stat. The name may hold
// blanks and parentheses, so it runs to the last ')'.
std::optional<ProcessEntry> ReadStat(const std::string& procDir) {
  FILE* f = std::fopen((procDir + "/stat").c_str(), "re");
  if (!f) return std::nullopt;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string line(buf, n);
  auto open = line.find('(');
  auto close = line.rfind(')');
  // A failed or empty read ends here too, as the line then holds no parentheses.
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessEntry e;
  e.name = line.substr(open + 1, close - open - 1);
  char state = 0;
  // Scanning starts behind the name: "1234 (dotnet) S 1200 ..." gives state 'S' and parent 1200.
  if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &e.parent) != 2) return std::nullopt;
  return e;
}

}  // namespace

void to_json(Json& j, const MemoryStats& s) {
  j = Json::object();
  j["alloc"] = s.alloc;
  j["mainRss"] = s.mainRss;
  j["childrenRss"] = s.childrenRss;
  j["total"] = s.total;
  j["workerCount"] = s.workerCount;
}

MemoryStats RunAnalyze::GetMemoryStats() {
  MemoryStats stats;
  struct mallinfo2 heap = ::mallinfo2();
  // Arena chunks in use plus chunks the allocator mapped on their own.
  stats.alloc = (static_cast<uint64_t>(heap.uordblks) + static_cast<uint64_t>(heap.hblkhd)) / kMiB;

  std::optional<uint64_t> mainBytes = ResidentBytes("/proc/self");
  // Without the process's own figure only alloc is filled; the other fields stay zero.
  if (!mainBytes) return stats;

  const long self = static_cast<long>(::getpid());
  uint64_t childBytes = 0;
  int64_t workers = 0;
  if (DIR* dir = ::opendir("/proc")) {
    while (struct dirent* d = ::readdir(dir)) {
      const char* name = d->d_name;
      // Process folders have numeric names; the other entries of /proc are skipped.
      if (name[0] < '0' || name[0] > '9') continue;
      std::string procDir = std::string("/proc/") + name;
      std::optional<ProcessEntry> entry = ReadStat(procDir);
      // A process may end during the scan; its stat file is then unreadable and it is passed over.
      // Children of children do not count, since their parent is another process.
      if (!entry || entry->parent != self || entry->name != kWorkerName) continue;
      std::optional<uint64_t> rss = ResidentBytes(procDir);
      // Counting only after a successful read keeps workerCount in step with the processes summed
      // in childBytes.
      if (!rss) continue;
      childBytes += *rss;
      ++workers;
    }
    ::closedir(dir);
  }

  stats.mainRss = *mainBytes / kMiB;
  stats.childrenRss = childBytes / kMiB;
  // Rounding once can make the total exceed the sum of its parts: 1.6 MiB and 1.6 MiB show as 1
  // and 1, but as 3 in total.
  stats.total = (*mainBytes + childBytes) / kMiB;
  stats.workerCount = workers;
  return stats;
}

void RunAnalyze::Bind(Bridge& bridge) {
  // The page's call is answered with null and does not reach the C++ Startup, which takes a
  // Context.
  bridge.BindRaw("monitors.RunAnalyze.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
  bridge.Bind("monitors.RunAnalyze.GetMemoryStats", this, &RunAnalyze::GetMemoryStats);
}

}  // namespace orvane
