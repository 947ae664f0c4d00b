#include "spine/spine_commons.h"

namespace orvane {

void SpineCommons::Bind(Bridge& bridge) {
  bridge.BindRaw("common.SpineCommons.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
}

}  // namespace orvane
