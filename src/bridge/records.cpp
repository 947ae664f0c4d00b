#include "bridge/records.h"

namespace orvane {

namespace {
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

// A record's members, appended in order. Assigning through operator[] first
// looks for the key among those already there, which for a record built from
// nothing only costs: a scan makes tens of thousands of them.
class Members {
 public:
  Members(Json& j, size_t count) : object_((j = Json::object()).get_ref<Json::object_t&>()) { object_.reserve(count); }

  template <class V>
  Members& Add(const char* key, V&& value) {
    object_.emplace_back(key, Json(std::forward<V>(value)));
    return *this;
  }

 private:
  Json::object_t& object_;
};
}  // namespace

void to_json(Json& j, const FileInfo& f) {
  Members(j, 3).Add("name", f.name).Add("path", f.path).Add("url", f.url);
}

void from_json(const Json& j, FileInfo& f) {
  f.name = Text(j, "name");
  f.path = Text(j, "path");
  f.url = Text(j, "url");
}

void to_json(Json& j, const SpineMetadata& m) {
  Members(j, 15)
      .Add("id", m.id)
      .Add("version", m.version)
      .Add("isBinary", m.isBinary)
      .Add("skelFile", m.skelFile)
      .Add("atlasFile", m.atlasFile)
      .Add("pngFiles", ListOrNull(m.pngFiles))
      .Add("missingPng", ListOrNull(m.missingPng))
      .Add("hasSkel", m.hasSkel)
      .Add("hasAtlas", m.hasAtlas)
      .Add("defaultPMA", m.defaultPMA)
      .Add("isMultiPart", m.isMultiPart)
      .Add("additionalParts", ListOrNull(m.additionalParts))
      .Add("isRemote", m.isRemote)
      .Add("sourceUrl", m.sourceUrl)
      .Add("sourceName", m.sourceName);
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
