#include "remote/config_manager.h"

namespace orvane {

std::pair<std::unique_ptr<ConfigManager>, Status> ConfigManager::Create() {
  return {std::make_unique<ConfigManager>(), Ok()};
}

}  // namespace orvane
