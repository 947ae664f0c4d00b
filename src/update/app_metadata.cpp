/*
 * Holds the built-in metadata document and converts between such JSON and AppMetadata.
 * ParseAppMetadata parses the text, and get calls the from_json functions below, which read member
 * by member through ReadString. Reading is lenient about what is absent and strict about types,
 * and failures come back as an Error instead of an exception.
 */
#include "update/app_metadata.h"

namespace orvane {

// The update check runs semVer through SemVer::Parse, so it must stay strict. A suffix as in
// displayVersion would rank 1.0.3-ALPHA below a published 1.0.3.
const char* const kBuiltinMetadata = R"json({
  "appName": "ORVANE",
  "semVer": "1.0.3",
  "displayVersion": "1.0.3-ALPHA",
  "buildDate": "2026.02 Late",
  "license": "MIT",
  "author": "ORVANE contributors",
  "links": [
    {"label": "REPOSITORY", "url": "https://github.com/orvane-app/orvane"},
    {"label": "LICENSE", "url": "https://github.com/orvane-app/orvane/blob/main/LICENSE"},
    {"label": "RELEASES", "url": "https://github.com/orvane-app/orvane/releases"}
  ]
})json";

namespace {
// Missing or null members stay empty; a member of the wrong type is an error.
void ReadString(const Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  // get throws on a wrong type; ParseAppMetadata turns that into its Error.
  if (it != j.end() && !it->is_null()) out = it->get<std::string>();
}
}  // namespace

Result<AppMetadata> ParseAppMetadata(const std::string& document) {
  try {
    return Json::parse(document).get<AppMetadata>();
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

void to_json(Json& j, const MetadataLink& l) { j = Json{{"label", l.label}, {"url", l.url}}; }

void from_json(const Json& j, MetadataLink& l) {
  ReadString(j, "label", l.label);
  ReadString(j, "url", l.url);
}

void to_json(Json& j, const AppMetadata& m) {
  j = Json{{"appName", m.appName},   {"semVer", m.semVer},   {"displayVersion", m.displayVersion},
           {"buildDate", m.buildDate}, {"license", m.license}, {"author", m.author},
           {"links", m.links}};
}

void from_json(const Json& j, AppMetadata& m) {
  ReadString(j, "appName", m.appName);
  ReadString(j, "semVer", m.semVer);
  ReadString(j, "displayVersion", m.displayVersion);
  ReadString(j, "buildDate", m.buildDate);
  ReadString(j, "license", m.license);
  ReadString(j, "author", m.author);
  if (auto it = j.find("links"); it != j.end() && !it->is_null()) m.links = it->get<std::vector<MetadataLink>>();
}

}  // namespace orvane
