#pragma once

#include <cstdint>

#include "bridge/bridge.h"
#include "support/json.h"
#include "support/service.h"

namespace orvane {

// Memory figures in whole mebibytes (bytes / 1048576, rounded down).
struct MemoryStats {
  uint64_t alloc = 0;        // live objects on this process's heap
  uint64_t mainRss = 0;      // resident memory of this process
  uint64_t childrenRss = 0;  // resident memory of the counted children
  uint64_t total = 0;        // process and counted children, summed in bytes first
  int64_t workerCount = 0;   // direct children named exactly "dotnet"
};

void to_json(Json& j, const MemoryStats& s);

class RunAnalyze : public ServiceBase {
 public:
  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "monitors.RunAnalyze.".
  void Bind(Bridge& bridge);

  // Never fails: figures that cannot be read are zero.
  MemoryStats GetMemoryStats();
};

}  // namespace orvane
