#include "update/updater_service.h"

namespace orvane {

void UpdaterService::Bind(Bridge& bridge) {
  bridge.BindRaw("update.UpdaterService.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
}

}  // namespace orvane
