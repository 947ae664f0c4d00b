// A zip archive of finished files, stored uncompressed (the files are
// already compressed), written a piece at a time through a replacing
// writer: a browser downloads one archive where a folder cannot be written.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace orvane {

// Writes `target` holding each (name in the archive, path on disk). Every
// entry is dated 1980-01-01, so the same files make the same bytes.
Status WriteStoredZip(const std::string& target, const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace orvane
