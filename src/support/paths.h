// Where the application keeps its per-user files: the configuration folder is
// $XDG_CONFIG_HOME, else $HOME/.config, and the application's folder inside it
// is "Orvane". Nothing here creates folders.
#pragma once

#include <string>

#include "support/result.h"

namespace orvane {

inline constexpr const char* kAppFolderName = "Orvane";

// The per-user configuration folder. Fails when neither variable gives one,
// or when $XDG_CONFIG_HOME holds a relative path.
Result<std::string> UserConfigDir();

// UserConfigDir() joined with "Orvane".
Result<std::string> AppConfigDir();

// Joins two path pieces with exactly one "/" between them.
std::string JoinPath(const std::string& base, const std::string& name);

}  // namespace orvane
