/*
 * Converts sources, assets, mapping rules and character metadata between JSON documents and the
 * structs, in both directions. The readers stop at the first member of a wrong type and return its
 * error instead of a partial result, while null gives a default value or an empty list. The
 * to_json hooks write the keys that the readers look up, and the from_json hooks call the same
 * readers and turn their errors into exceptions. The discovery cache builds on that pair too,
 * adding the asset fields that the hooks leave out and packing the list as CBOR.
 */
#include "remote/remote_records.h"

#include <stdexcept>

#include "bridge/records.h"
#include "support/fixed_json.h"

namespace orvane {

namespace {

// On failure this returns from the enclosing function, so it fits only functions whose return type
// can be built from an error. The do/while (0) wrapper makes it a single statement, which keeps it
// whole under an unbraced if.
#define ORVANE_READ(obj, key, field)             \
  do {                                           \
    Status st_ = ReadMember(obj, key, field);    \
    if (!st_.ok()) return st_.error();           \
  } while (0)

// Reads through an optional and then flattens it: an absent or null list leaves out empty. On an
// error out keeps what it held before.
Status ReadStringList(const Json& obj, std::string_view key, std::vector<std::string>& out) {
  std::optional<std::vector<std::string>> list;
  Status st = ReadMember(obj, key, list);
  if (!st.ok()) return st;
  out = list ? std::move(*list) : std::vector<std::string>();
  return Ok();
}

Status RequireObject(const Json& j, const char* what) {
  if (j.is_object()) return Ok();
  return WrongType(what, "an object", j);
}

// Carries a reader's error message into the exception that the from_json hooks throw. The Result
// is taken by value so that its content can be moved out.
template <class T>
T OrThrow(Result<T> r) {
  if (!r.ok()) throw std::invalid_argument(r.error().message());
  return std::move(r.value());
}

// Starts from an explicit array, so an empty list gives [] and stays distinct from the null that
// is written for an absent one.
Json MappingRulesJson(const std::vector<MappingRule>& rules) {
  Json list = Json::array();
  for (const auto& r : rules) list.push_back(r);
  return list;
}

}  // namespace

Result<MappingRule> ReadMappingRule(const Json& j) {
  MappingRule r;
  // A null entry is a rule with empty strings, not an error, so the list [null] gives one empty
  // rule.
  if (j.is_null()) return r;
  if (Status st = RequireObject(j, "mappingRules"); !st.ok()) return st.error();
  ORVANE_READ(j, "id", r.id);
  ORVANE_READ(j, "label", r.label);
  ORVANE_READ(j, "key", r.key);
  return r;
}

Result<RemoteSource> ReadRemoteSource(const Json& j) {
  RemoteSource s;
  if (j.is_null()) return s;
  if (Status st = RequireObject(j, "source"); !st.ok()) return st.error();
  ORVANE_READ(j, "id", s.id);
  ORVANE_READ(j, "name", s.name);
  ORVANE_READ(j, "active", s.active);
  ORVANE_READ(j, "baseUrl", s.baseUrl);
  ORVANE_READ(j, "remoteRoot", s.remoteRoot);
  ORVANE_READ(j, "metadataUrl", s.metadataUrl);
  ORVANE_READ(j, "mode", s.mode);
  ORVANE_READ(j, "folderPaths", s.folderPaths);
  // mappingRules stays unset when the key is absent or null but is set for [], so to_json can
  // write back the same distinction.
  if (const Json* rules = FindMember(j, "mappingRules"); rules && !rules->is_null()) {
    if (!rules->is_array()) return WrongType("mappingRules", "a list", *rules);
    std::vector<MappingRule> list;
    for (const Json& e : *rules) {
      auto r = ReadMappingRule(e);
      // One bad rule fails the whole source; the optional is filled only after every rule has been
      // read.
      if (!r.ok()) return r.error();
      list.push_back(std::move(*r));
    }
    s.mappingRules = std::move(list);
  }
  ORVANE_READ(j, "lastUpdated", s.lastUpdated);
  return s;
}

Result<RemoteAsset> ReadRemoteAsset(const Json& j) {
  RemoteAsset a;
  if (j.is_null()) return a;
  if (Status st = RequireObject(j, "asset"); !st.ok()) return st.error();
  ORVANE_READ(j, "id", a.id);
  ORVANE_READ(j, "sourceName", a.sourceName);
  ORVANE_READ(j, "displayName", a.displayName);
  ORVANE_READ(j, "sourceType", a.sourceType);
  ORVANE_READ(j, "remoteRoot", a.remoteRoot);
  ORVANE_READ(j, "baseUrl", a.baseUrl);
  ORVANE_READ(j, "iconUrl", a.iconUrl);
  // Unlike folderPaths, this list does not keep null apart from empty, so an asset written with a
  // null list reads back with no files.
  if (Status st = ReadStringList(j, "files", a.files); !st.ok()) return st.error();
  ORVANE_READ(j, "hasPreview", a.hasPreview);
  return a;
}

Result<std::vector<RemoteSource>> ReadRemoteSources(const Json& j) {
  std::vector<RemoteSource> out;
  if (j.is_null()) return out;
  if (!j.is_array()) return WrongType("remotes", "a list", j);
  // A null entry still adds a default source, inactive and with empty strings, so the result has
  // as many elements as the array.
  for (const Json& e : j) {
    auto s = ReadRemoteSource(e);
    if (!s.ok()) return s.error();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::vector<RemoteAsset>> ReadManifest(const Json& j) {
  std::vector<RemoteAsset> out;
  if (j.is_null()) return out;
  if (Status st = RequireObject(j, "manifest"); !st.ok()) return st.error();
  const Json* assets = FindMember(j, "assets");
  // A manifest without assets counts as empty, but one whose assets member is something other than
  // a list is an error.
  if (!assets || assets->is_null()) return out;
  if (!assets->is_array()) return WrongType("assets", "a list", *assets);
  for (const Json& e : *assets) {
    auto a = ReadRemoteAsset(e);
    if (!a.ok()) return a.error();
    out.push_back(std::move(*a));
  }
  return out;
}

Result<std::vector<CharMetadata>> ReadCharMetadata(const Json& j) {
  std::vector<CharMetadata> out;
  if (j.is_null()) return out;
  if (!j.is_array()) return WrongType("metadata", "a list", j);
  for (const Json& e : j) {
    CharMetadata c;
    // Null is accepted for a character and for a costume, and each still takes its place in the
    // list: [null, {"charName": "x"}] gives two characters, the first with an empty name and no
    // costumes.
    if (!e.is_null()) {
      if (Status st = RequireObject(e, "character"); !st.ok()) return st.error();
      ORVANE_READ(e, "charName", c.charName);
      if (const Json* costumes = FindMember(e, "costumes"); costumes && !costumes->is_null()) {
        if (!costumes->is_array()) return WrongType("costumes", "a list", *costumes);
        for (const Json& ce : *costumes) {
          Costume k;
          if (!ce.is_null()) {
            if (Status st = RequireObject(ce, "costume"); !st.ok()) return st.error();
            ORVANE_READ(ce, "costumeName", k.costumeName);
            ORVANE_READ(ce, "spine", k.spine);
            ORVANE_READ(ce, "cutscene", k.cutscene);
          }
          c.costumes.push_back(std::move(k));
        }
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

Json RemoteSourcesDocument(const std::vector<RemoteSource>& sources) {
  // ReadRemoteSources turns this null back into an empty list, so the round trip loses nothing.
  if (sources.empty()) return nullptr;
  Json list = Json::array();
  for (const auto& s : sources) list.push_back(s);
  return list;
}

std::vector<uint8_t> EncodeAssetCache(const std::vector<RemoteAsset>& assets) {
  Json list = Json::array();
  for (const auto& a : assets) {
    Json j = a;
    j["files"] = a.files;  // an empty list stays a list in the cache
    j["hasSkel"] = a.hasSkel;
    j["hasAtlas"] = a.hasAtlas;
    j["pngCount"] = a.pngCount;
    list.push_back(std::move(j));
  }
  return Json::to_cbor(list);
}

Result<std::vector<RemoteAsset>> DecodeAssetCache(const std::vector<uint8_t>& bytes) {
  Json list;
  try {
    list = Json::from_cbor(bytes);
  } catch (const Json::exception& e) {
    return Error(std::string("cannot read discovery cache: ") + e.what());
  }
  if (!list.is_array()) return Error("cannot read discovery cache: not a list");
  std::vector<RemoteAsset> out;
  out.reserve(list.size());
  for (const Json& j : list) {
    auto a = ReadRemoteAsset(j);
    if (!a.ok()) return a.error();
    // ReadRemoteAsset leaves these three members at their defaults, so they are read from the same
    // element afterwards. A new field meant for the cache alone needs a line here and one in
    // EncodeAssetCache.
    ORVANE_READ(j, "hasSkel", a->hasSkel);
    ORVANE_READ(j, "hasAtlas", a->hasAtlas);
    ORVANE_READ(j, "pngCount", a->pngCount);
    out.push_back(std::move(*a));
  }
  return out;
}

void to_json(Json& j, const MappingRule& r) {
  j = Json::object();
  j["id"] = r.id;
  j["label"] = r.label;
  j["key"] = r.key;
}

// The assignment runs only after a successful read, so r keeps its old value when this throws.
void from_json(const Json& j, MappingRule& r) { r = OrThrow(ReadMappingRule(j)); }

void to_json(Json& j, const RemoteSource& s) {
  j = Json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["active"] = s.active;
  j["baseUrl"] = s.baseUrl;
  j["remoteRoot"] = s.remoteRoot;
  j["metadataUrl"] = s.metadataUrl;
  j["mode"] = s.mode;
  // The key is written even for an absent list, with null as its value, so the set of keys is the
  // same for every source.
  j["folderPaths"] = s.folderPaths ? Json(*s.folderPaths) : Json(nullptr);
  j["mappingRules"] = s.mappingRules ? MappingRulesJson(*s.mappingRules) : Json(nullptr);
  j["lastUpdated"] = s.lastUpdated;
}

void from_json(const Json& j, RemoteSource& s) { s = OrThrow(ReadRemoteSource(j)); }

// hasSkel, hasAtlas and pngCount are left out on purpose of this form; EncodeAssetCache adds them
// to the object built here.
void to_json(Json& j, const RemoteAsset& a) {
  j = Json::object();
  j["id"] = a.id;
  j["sourceName"] = a.sourceName;
  j["displayName"] = a.displayName;
  j["sourceType"] = a.sourceType;
  j["remoteRoot"] = a.remoteRoot;
  j["baseUrl"] = a.baseUrl;
  j["iconUrl"] = a.iconUrl;
  j["files"] = ListOrNull(a.files);
  j["hasPreview"] = a.hasPreview;
}

void from_json(const Json& j, RemoteAsset& a) { a = OrThrow(ReadRemoteAsset(j)); }

}  // namespace orvane
