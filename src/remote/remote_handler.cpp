#include "remote/remote_handler.h"

namespace orvane {

void RemoteHandler::Bind(Bridge& bridge) {
  bridge.BindRaw("remote.RemoteHandler.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
}

}  // namespace orvane
