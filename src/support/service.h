// Every service (but the storage object) keeps the shell context it is given
// once by the host's start callback; it is empty before that.
#pragma once

#include <atomic>

#include "bridge/context.h"

namespace orvane {

class ServiceBase {
 public:
  Context* context() const { return ctx_.load(); }
  void SetContext(Context* ctx) { ctx_.store(ctx); }
  // A line for the page's log console ("link:log"); nothing before Startup.
  void Log(const std::string& level, const std::string& message) const {
    if (Context* ctx = context()) ctx->Log(level, message);
  }

 private:
  std::atomic<Context*> ctx_{nullptr};
};

}  // namespace orvane
