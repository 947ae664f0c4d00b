// Paths named on the command line (or handed over by a second start), checked
// before the page imports them: each becomes a folder to scan or the skeleton
// of the asset a file belongs to; the rest become messages for the user.
#pragma once

#include <string>
#include <vector>

#include "support/json.h"

namespace orvane {

struct LaunchTarget {
  std::string path;     // absolute; a folder, or the asset's skeleton file
  bool folder = false;  // scanned as a tree, like Bulk Import
};

struct LaunchRequest {
  std::vector<LaunchTarget> targets;  // in the order given
  std::vector<std::string> problems;  // one line per path that opens nothing

  bool empty() const { return targets.empty() && problems.empty(); }
};

// Relative paths are taken from cwd. A folder must hold a Spine asset
// somewhere in its tree; a file must be the skeleton, atlas or a page image
// of an asset in its folder.
LaunchRequest ResolveLaunchPaths(const std::vector<std::string>& paths, const std::string& cwd);

// {"targets": [{"path", "folder"}...], "problems": [...]}, for the page.
Json LaunchRequestJson(const LaunchRequest& request);

}  // namespace orvane
