#pragma once

#include "bridge/bridge.h"
#include "support/service.h"

namespace orvane {

class UpdaterService : public ServiceBase {
 public:
  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "update.UpdaterService.".
  void Bind(Bridge& bridge);
};

}  // namespace orvane
