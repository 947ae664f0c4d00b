#pragma once

#include "bridge/bridge.h"
#include "support/service.h"

namespace orvane {

class RunAnalyze : public ServiceBase {
 public:
  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "monitors.RunAnalyze.".
  void Bind(Bridge& bridge);
};

}  // namespace orvane
