// Paths inside the download cache folder built from names that come from the
// network or the page (source names, asset ids, file names). Every such name
// must stay strictly inside the folder: ".." and "." segments, empty parts and
// absolute or drive names are refused before anything touches the disk.
#pragma once

#include <string>

#include "support/result.h"

namespace orvane {

// Checks one name that will be joined below a folder; what names it in the
// error ("source name", "asset id", "file name").
Status CheckCachePart(const std::string& part, const std::string& what);

// cacheRoot/sourceName/id, after checking both names.
Result<std::string> AssetFolderPath(const std::string& cacheRoot, const std::string& sourceName,
                                    const std::string& id);

// assetFolder/fileName, after checking the file name (which may hold
// sub-folders of its own).
Result<std::string> AssetFilePath(const std::string& assetFolder, const std::string& fileName);

// True when path, read lexically, lies strictly below root.
bool IsStrictlyInside(const std::string& root, const std::string& path);

}  // namespace orvane
