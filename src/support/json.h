// JSON everywhere in the back end keeps members in insertion order, so records
// cross the bridge with their members in declared order.
#pragma once

#include <nlohmann/json.hpp>

namespace orvane {
using Json = nlohmann::ordered_json;
}  // namespace orvane
