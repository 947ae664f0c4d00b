// Storage of remote sources and caches inside the per-user folder.
#pragma once

#include <memory>
#include <utility>

#include "support/result.h"

namespace orvane {

class ConfigManager {
 public:
  // Builds the manager; an error leaves a manager whose operations report their own errors.
  static std::pair<std::unique_ptr<ConfigManager>, Status> Create();
};

}  // namespace orvane
