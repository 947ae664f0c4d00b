#pragma once

#include "bridge/bridge.h"
#include "support/service.h"

namespace orvane {

class SpineServices : public ServiceBase {
 public:
  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "spineservices.SpineServices.".
  void Bind(Bridge& bridge);
};

}  // namespace orvane
