// The product's own facts (name, versions, build date, licence, author,
// links), kept as a JSON document inside the executable and parsed on use.
#pragma once

#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace orvane {

struct MetadataLink {
  std::string label;
  std::string url;
};

struct AppMetadata {
  std::string appName;
  std::string semVer;          // compared with the update manifest
  std::string displayVersion;  // shown to users
  std::string buildDate;       // free text
  std::string license;
  std::string author;
  std::vector<MetadataLink> links;
};

// The document built into the executable.
extern const char* const kBuiltinMetadata;

// Parses a metadata document (the built-in one unless given another).
Result<AppMetadata> ParseAppMetadata(const std::string& document = kBuiltinMetadata);

void to_json(Json& j, const MetadataLink& l);
void from_json(const Json& j, MetadataLink& l);
void to_json(Json& j, const AppMetadata& m);
void from_json(const Json& j, AppMetadata& m);

}  // namespace orvane
