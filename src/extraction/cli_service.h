#pragma once

#include "bridge/bridge.h"
#include "support/service.h"

namespace orvane {

class CLIService : public ServiceBase {
 public:
  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "services.CLIService.".
  void Bind(Bridge& bridge);
};

}  // namespace orvane
