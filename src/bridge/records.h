// Records shared by import, remote download and the viewer.
#pragma once

#include <string>
#include <vector>

#include "support/json.h"

namespace orvane {

struct FileInfo {
  std::string name;
  std::string path;
  std::string url;
  bool empty() const { return name.empty() && path.empty() && url.empty(); }
};

struct SpineMetadata {
  std::string id;
  std::string version;
  bool isBinary = false;
  FileInfo skelFile;
  FileInfo atlasFile;
  std::vector<FileInfo> pngFiles;
  std::vector<std::string> missingPng;
  bool hasSkel = false;
  bool hasAtlas = false;
  bool defaultPMA = false;
  bool isMultiPart = false;
  // A vector of the type still being defined is allowed since C++17, so parts can nest.
  std::vector<SpineMetadata> additionalParts;
  bool isRemote = false;
  std::string sourceUrl;
  std::string sourceName;
};

// Json finds these converters by argument-dependent lookup, so their names and namespace must stay
// for get<FileInfo>() to work.
void to_json(Json& j, const FileInfo& f);
void from_json(const Json& j, FileInfo& f);
void to_json(Json& j, const SpineMetadata& m);
void from_json(const Json& j, SpineMetadata& m);

// Empty lists cross the bridge as null.
template <class T>
Json ListOrNull(const std::vector<T>& list) {
  // ReadList turns this null back into an empty list, so nothing is lost on the way back.
  if (list.empty()) return nullptr;
  return Json(list);
}

}  // namespace orvane
