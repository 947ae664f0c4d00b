/*
 * Registers a single startup call, which does no work and answers null.
 */
#include "spine/spine_services.h"

namespace orvane {

void SpineServices::Bind(Bridge& bridge) {
  bridge.BindRaw("spineservices.SpineServices.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
}

}  // namespace orvane
