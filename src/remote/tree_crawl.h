// Grouping of a GitHub git-trees listing into remote assets: one pass over the
// entries with a table keyed by folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_records.h"
#include "support/json.h"

namespace orvane {

struct TreeCrawl {
  std::vector<RemoteAsset> assets;  // folders holding both a skeleton and an atlas
  bool truncated = false;           // the API cut the listing short
};

// Groups the "tree" entries of a parsed git-trees response. A document of
// another shape yields no assets.
TreeCrawl GroupTreeEntries(const Json& response, const std::string& remoteRoot,
                           const std::vector<std::string>& folderPaths, const std::vector<MappingRule>& rules);

// Parses the body and groups it; a body that is not JSON yields no assets.
TreeCrawl CrawlTreeBody(std::string_view body, const std::string& remoteRoot,
                        const std::vector<std::string>& folderPaths, const std::vector<MappingRule>& rules);

}  // namespace orvane
