#pragma once

#include "bridge/bridge.h"
#include "support/service.h"

namespace orvane {

class RemoteHandler : public ServiceBase {
 public:
  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "remote.RemoteHandler.".
  void Bind(Bridge& bridge);
};

}  // namespace orvane
