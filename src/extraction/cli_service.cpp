#include "extraction/cli_service.h"

namespace orvane {

void CLIService::Bind(Bridge& bridge) {
  bridge.BindRaw("services.CLIService.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
}

}  // namespace orvane
