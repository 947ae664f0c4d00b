#include "monitor/run_analyze.h"

namespace orvane {

void RunAnalyze::Bind(Bridge& bridge) {
  bridge.BindRaw("monitors.RunAnalyze.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
}

}  // namespace orvane
