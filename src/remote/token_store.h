// GitHub tokens kept in the desktop's secret store (the Secret Service, through
// libsecret): never in ORVANE's own files. A token belongs to a scope: "global"
// for every GitHub source, or a source's id for that source alone.
#pragma once

#include <string>

#include "support/result.h"

namespace orvane {

inline constexpr const char* kGlobalTokenScope = "global";

class TokenStore {
 public:
  // Stores (replacing) the scope's token. Without a reachable secret store
  // nothing is kept and the error says so.
  Status Store(const std::string& scope, const std::string& token);
  // The scope's token, or "" when none is stored.
  Result<std::string> Lookup(const std::string& scope);
  // Removes the scope's token; a missing one is no error.
  Status Clear(const std::string& scope);
};

}  // namespace orvane
