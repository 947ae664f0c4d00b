// Turns a flat list of files into Spine asset records: each skeleton paired
// with its atlas and the atlas's page images, plus the asset-route URLs the
// viewer fetches them by.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records.h"

namespace orvane {

// One record per skeleton (.json or .skel, any letter case), in input order.
// Never fails: unreadable files only leave fields empty.
std::vector<SpineMetadata> GroupFilesIntoAssets(const std::vector<std::string>& paths);

// Page image names (lines ending in .png) in file order; empty when the atlas
// cannot be opened.
std::vector<std::string> parsePngsFromAtlas(const std::string& atlasPath);

// Whether the atlas declares premultiplied alpha.
bool checkPMAInAtlas(const std::string& atlasPath);

// The same two rules over atlas text already in memory.
std::vector<std::string> PageNamesInAtlasText(std::string_view content);
bool AtlasTextDeclaresPMA(std::string_view content);

// "/spine-assets/" + the path as one escaped segment (the asset route decodes it).
std::string AssetURL(std::string_view path);

// From the last dot to the end when no separator follows it ("" otherwise);
// letter case kept.
std::string PathExtension(std::string_view path);
// The last path element.
std::string PathBase(std::string_view path);
// Everything but the last element, cleaned; "." for a bare name.
std::string PathDir(std::string_view path);
// dir/name, cleaned.
std::string JoinClean(std::string_view dir, std::string_view name);

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a real folder; links to folders count as files
};

// The entries of one folder (not descending) sorted by name in byte order.
// Returns false when the folder could not be read completely; entries then
// holds what was read.
bool ReadFolderEntries(const std::string& folder, std::vector<FolderEntry>& entries);

// The non-folder entries of one folder, sorted, joined to the folder path;
// empty when the folder cannot be read.
std::vector<std::string> ListFolderFiles(const std::string& folder);

// Whether the name ends in .json or .skel (any letter case), the files that
// may be skeletons.
bool IsSkeletonFile(std::string_view path);

// Hands each folder of the tree under root (root first, then depth first;
// links to folders are not entered) with its entries to visit, until visit
// answers false. An unreadable folder comes with what could be read of it.
void WalkFolderTree(const std::string& root,
                    const std::function<bool(const std::string& dir, const std::vector<FolderEntry>& entries)>& visit);

}  // namespace orvane
