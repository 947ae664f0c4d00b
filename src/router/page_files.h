// The page's files as built into the executable.
#pragma once

#include "router/router.h"

namespace orvane {

class EmbeddedPageFiles : public BuiltinFiles {
 public:
  std::optional<std::string_view> Find(std::string_view path) const override;
};

}  // namespace orvane
