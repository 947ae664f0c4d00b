// Records of the remote subsystem: configured sources, discovered assets,
// display-name rules, manifests and character metadata. They travel over the
// bridge and into remotes.json with lower camel case keys; reading matches keys
// without regard to letter case and ignores unknown keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace orvane {

struct MappingRule {
  std::string id;
  std::string label;  // put after a matching asset's id
  std::string key;    // searched for in a file's path
};

struct RemoteSource {
  std::string id;
  std::string name;
  bool active = false;
  std::string baseUrl;
  std::string remoteRoot;
  std::string metadataUrl;
  std::string mode;
  // Absent lists are kept apart from empty ones: remotes.json writes them as null.
  std::optional<std::vector<std::string>> folderPaths;
  std::optional<std::vector<MappingRule>> mappingRules;
  int64_t lastUpdated = 0;
};

struct RemoteAsset {
  std::string id;
  std::string sourceName;
  std::string displayName;
  std::string sourceType;
  std::string remoteRoot;
  std::string baseUrl;
  std::string iconUrl;
  std::vector<std::string> files;
  bool hasPreview = false;
  // Kept only in the discovery cache; never sent to the page.
  bool hasSkel = false;
  bool hasAtlas = false;
  int64_t pngCount = 0;
};

struct Costume {
  std::string costumeName;
  std::string spine;
  std::string cutscene;
};

struct CharMetadata {
  std::string charName;
  std::vector<Costume> costumes;
};

// Lenient readers shared by the bridge and the files: a member of the wrong
// type is an error, an absent or null one the zero value.
Result<MappingRule> ReadMappingRule(const Json& j);
Result<RemoteSource> ReadRemoteSource(const Json& j);
Result<RemoteAsset> ReadRemoteAsset(const Json& j);
// A whole remotes.json document; null reads as no sources.
Result<std::vector<RemoteSource>> ReadRemoteSources(const Json& j);
// A manifest document: {"assets": [...]}.
Result<std::vector<RemoteAsset>> ReadManifest(const Json& j);
// A character metadata document: an array of characters.
Result<std::vector<CharMetadata>> ReadCharMetadata(const Json& j);

// The layout of remotes.json: an array of sources, or null when there is none.
Json RemoteSourcesDocument(const std::vector<RemoteSource>& sources);

// Every field of each asset, for the discovery cache, and back.
std::vector<uint8_t> EncodeAssetCache(const std::vector<RemoteAsset>& assets);
Result<std::vector<RemoteAsset>> DecodeAssetCache(const std::vector<uint8_t>& bytes);

// nlohmann hooks for the bridge (from_json throws on a wrong member type,
// which the bridge reports as invalid arguments).
void to_json(Json& j, const MappingRule& r);
void from_json(const Json& j, MappingRule& r);
void to_json(Json& j, const RemoteSource& s);
void from_json(const Json& j, RemoteSource& s);
void to_json(Json& j, const RemoteAsset& a);
void from_json(const Json& j, RemoteAsset& a);

}  // namespace orvane
