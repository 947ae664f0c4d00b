// Swaps an executable file for new bytes: the new file is written beside the
// old one with the old one's mode, the old one is moved aside, the new one is
// moved into its place, and the old one comes back if that last move fails.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace orvane {

// Moves a file (rename(2) by default); a seam so tests can make one move fail.
using FileMover = std::function<Status(const std::string& from, const std::string& to)>;

Status RenameFile(const std::string& from, const std::string& to);

// Replaces target by bytes. The helper files are ".<name>.new" and
// ".<name>.old" in target's folder; neither is left behind.
Status ReplaceExecutable(const std::string& target, std::string_view bytes, const FileMover& move = RenameFile);

// The running executable's own file ("" when it cannot be found).
std::string RunningExecutable();

}  // namespace orvane
