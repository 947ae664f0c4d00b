/*
 * Converts the shared records to and from JSON. Writing puts out every member, while reading is
 * tolerant: a missing or wrongly typed text or flag becomes empty or false. SpineMetadata nests
 * its own kind in additionalParts, so both directions recurse.
 */
#include "bridge/records.h"

namespace orvane {

namespace {
// Anything but an array, including the null that ListOrNull writes, gives an empty list. Only the
// list itself is tested: a number inside missingPng still makes get throw.
template <class T>
void ReadList(const Json& j, const char* key, std::vector<T>& out) {
  out.clear();
  if (j.contains(key) && j[key].is_array()) out = j[key].get<std::vector<T>>();
}
std::string Text(const Json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}
bool Flag(const Json& j, const char* key) {
  return j.contains(key) && j[key].is_boolean() && j[key].get<bool>();
}
}  // namespace

void to_json(Json& j, const FileInfo& f) {
  j = Json::object();
  j["name"] = f.name;
  j["path"] = f.path;
  j["url"] = f.url;
}

void from_json(const Json& j, FileInfo& f) {
  f.name = Text(j, "name");
  f.path = Text(j, "path");
  f.url = Text(j, "url");
}

void to_json(Json& j, const SpineMetadata& m) {
  j = Json::object();
  j["id"] = m.id;
  j["version"] = m.version;
  j["isBinary"] = m.isBinary;
  j["skelFile"] = m.skelFile;
  j["atlasFile"] = m.atlasFile;
  j["pngFiles"] = ListOrNull(m.pngFiles);
  j["missingPng"] = ListOrNull(m.missingPng);
  j["hasSkel"] = m.hasSkel;
  j["hasAtlas"] = m.hasAtlas;
  j["defaultPMA"] = m.defaultPMA;
  j["isMultiPart"] = m.isMultiPart;
  j["additionalParts"] = ListOrNull(m.additionalParts);
  j["isRemote"] = m.isRemote;
  j["sourceUrl"] = m.sourceUrl;
  j["sourceName"] = m.sourceName;
}

void from_json(const Json& j, SpineMetadata& m) {
  m.id = Text(j, "id");
  m.version = Text(j, "version");
  m.isBinary = Flag(j, "isBinary");
  // Unlike the lists, a file that is absent or not an object leaves the member as it was, which is
  // empty in a newly made record.
  if (j.contains("skelFile") && j["skelFile"].is_object()) m.skelFile = j["skelFile"].get<FileInfo>();
  if (j.contains("atlasFile") && j["atlasFile"].is_object()) m.atlasFile = j["atlasFile"].get<FileInfo>();
  ReadList(j, "pngFiles", m.pngFiles);
  ReadList(j, "missingPng", m.missingPng);
  m.hasSkel = Flag(j, "hasSkel");
  m.hasAtlas = Flag(j, "hasAtlas");
  m.defaultPMA = Flag(j, "defaultPMA");
  m.isMultiPart = Flag(j, "isMultiPart");
  ReadList(j, "additionalParts", m.additionalParts);
  m.isRemote = Flag(j, "isRemote");
  m.sourceUrl = Text(j, "sourceUrl");
  m.sourceName = Text(j, "sourceName");
}

}  // namespace orvane
