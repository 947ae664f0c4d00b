#pragma once

#include "bridge/bridge.h"
#include "support/service.h"

namespace orvane {

class SpineCommons : public ServiceBase {
 public:
  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "common.SpineCommons.".
  void Bind(Bridge& bridge);
};

}  // namespace orvane
