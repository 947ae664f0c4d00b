/*
 * Turns a git-trees listing into assets in two phases. Grouper::Add takes one file path at a time,
 * drops those outside the wanted folders or of other types, and collects the rest by folder.
 * Finish then hands images from sub-folders to the asset above them and returns the folders that
 * have both a skeleton and an atlas. It must run once, after the last Add, because a folder is
 * judged by all its files and the assets are moved out.
 */
#include "remote/tree_crawl.h"

#include <unordered_map>

#include "support/fixed_json.h"
#include "support/text.h"

namespace orvane {

namespace {

// Pose folders share their character's asset name: chars/a/aim becomes a_aim.
bool IsPoseFolder(std::string_view lowered) { return lowered == "aim" || lowered == "cover" || lowered == "sit"; }

struct Rule {
  std::string key;  // lower-cased
  std::string label;
};

class Grouper {
 public:
  Grouper(const std::string& remoteRoot, const std::vector<std::string>& folderPaths,
          const std::vector<MappingRule>& rules)
      : remoteRoot_(remoteRoot) {
    for (const auto& f : folderPaths) {
      // An empty entry, like an empty list, selects the whole repository.
      if (f.empty()) {
        passAll_ = true;
        continue;
      }
      // The closing slash makes the prefix end at a folder border: "chars" becomes "chars/", which
      // does not match "chars2/a.png".
      prefixes_.push_back(f.back() == '/' ? f : f + "/");
    }
    if (folderPaths.empty()) passAll_ = true;
    for (const auto& r : rules) rules_.push_back({AsciiLower(r.key), r.label});
  }

  void Add(std::string_view path) {
    if (!passAll_) {
      bool pass = false;
      for (const auto& p : prefixes_)
        if (StartsWith(path, p)) {
          pass = true;
          break;
        }
      if (!pass) return;
    }
    // The buffer is a member so that its memory is reused from path to path. The view l below
    // points into it and holds only until the next Add.
    lowered_.assign(path);
    for (char& c : lowered_)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string_view l = lowered_;
    enum Kind { kSkel, kJson, kAtlas, kPng } kind;
    if (EndsWith(l, ".skel")) kind = kSkel;
    else if (EndsWith(l, ".json")) kind = kJson;
    else if (EndsWith(l, ".atlas")) kind = kAtlas;
    else if (EndsWith(l, ".png")) kind = kPng;
    else return;

    const size_t last = path.rfind('/');
    if (last == std::string_view::npos) return;  // a file at the repository root
    const std::string_view folder = path.substr(0, last);
    const std::string_view name = path.substr(last + 1);

    auto found = index_.find(folder);
    RemoteAsset* asset;
    if (found != index_.end()) {
      // This pointer is good for the current call only, since a later push_back may move the
      // assets. That is why index_ stores positions.
      asset = &assets_[found->second];
    } else {
      const size_t prev = folder.rfind('/');
      const std::string_view parent = prev == std::string_view::npos ? folder : folder.substr(prev + 1);
      std::string id(parent);
      // For "chars/Ann/Aim" the parent is "Aim" and the character "Ann", so the id is "Ann_aim". A
      // pose folder at the top level has no character above it and keeps its own name.
      if (prev != std::string_view::npos) {
        const std::string poseLower = AsciiLower(parent);
        if (IsPoseFolder(poseLower)) {
          const std::string_view rest = folder.substr(0, prev);
          const size_t prev2 = rest.rfind('/');
          const std::string_view character = prev2 == std::string_view::npos ? rest : rest.substr(prev2 + 1);
          id = std::string(character) + "_" + poseLower;
        }
      }
      std::string display = id;
      // The rules are tried once, against the path of the first file kept from this folder. Each
      // match rebuilds the name from id, so the last matching rule wins and labels do not pile up.
      for (const auto& r : rules_)
        if (l.find(r.key) != std::string_view::npos) display = id + " (" + r.label + ")";
      RemoteAsset a;
      a.id = std::move(id);
      a.displayName = std::move(display);
      a.baseUrl = std::string(folder);
      a.remoteRoot = remoteRoot_;
      assets_.push_back(std::move(a));
      index_.emplace(assets_.back().baseUrl, assets_.size() - 1);
      asset = &assets_.back();
    }

    // A .json file counts as a skeleton unless "charinfo" occurs somewhere in its path; either way
    // it is listed in files.
    if (kind == kSkel) asset->hasSkel = true;
    else if (kind == kJson && l.find("charinfo") == std::string_view::npos) asset->hasSkel = true;
    else if (kind == kAtlas) asset->hasAtlas = true;
    asset->files.emplace_back(name);
  }

  std::vector<RemoteAsset> Finish() {
    // Pages kept in a sub-folder of an asset's folder ("images/a.png") belong
    // to the nearest asset above them; such a folder is no asset of its own.
    for (auto& a : assets_) {
      if (a.hasSkel && a.hasAtlas) continue;
      RemoteAsset* owner = nullptr;
      const std::string_view folder = a.baseUrl;
      // Walks upwards and stops at the first complete asset: "a/b/images/x" tries "a/b/images",
      // "a/b", then "a". The test cut > 0 keeps cut - 1 from wrapping.
      for (size_t cut = folder.rfind('/'); cut != std::string_view::npos && cut > 0 && !owner;
           cut = folder.rfind('/', cut - 1)) {
        auto it = index_.find(folder.substr(0, cut));
        if (it != index_.end() && assets_[it->second].hasSkel && assets_[it->second].hasAtlas)
          owner = &assets_[it->second];
      }
      if (!owner) continue;
      const std::string below = a.baseUrl.substr(owner->baseUrl.size() + 1);
      // The owner is complete and this folder is not, so the list being extended is never the one
      // being walked.
      for (const auto& f : a.files)
        if (EndsWith(AsciiLower(f), ".png")) owner->files.push_back(below + "/" + f);
    }
    // Moving out starts only now because the loop above looks up owners in assets_. The result
    // keeps the order in which folders first appeared.
    std::vector<RemoteAsset> out;
    for (auto& a : assets_)
      if (a.hasSkel && a.hasAtlas) out.push_back(std::move(a));
    return out;
  }

 private:
  struct Hash {
    using is_transparent = void;
    // Together with is_transparent this lets index_ be searched with a string_view, without
    // building a string for each path.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Held by reference, so the string passed to the constructor must outlive the Grouper.
  const std::string& remoteRoot_;
  bool passAll_ = false;
  std::vector<std::string> prefixes_;
  std::vector<Rule> rules_;
  std::string lowered_;
  std::vector<RemoteAsset> assets_;
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
};

}  // namespace

TreeCrawl GroupTreeEntries(const Json& response, const std::string& remoteRoot,
                           const std::vector<std::string>& folderPaths, const std::vector<MappingRule>& rules) {
  TreeCrawl crawl;
  if (!response.is_object()) return crawl;
  // Read before the tree is checked, so the flag survives even when the tree is missing.
  if (const Json* t = FindMember(response, "truncated"); t && t->is_boolean()) crawl.truncated = t->get<bool>();
  const Json* tree = FindMember(response, "tree");
  if (!tree || !tree->is_array()) return crawl;
  Grouper g(remoteRoot, folderPaths, rules);
  for (const Json& entry : *tree) {
    if (!entry.is_object()) continue;
    const Json* type = FindMember(entry, "type");
    // Blobs are files in Git; entries for folders and submodules are skipped.
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "blob") continue;
    const Json* path = FindMember(entry, "path");
    if (!path || !path->is_string()) continue;
    g.Add(path->get_ref<const std::string&>());
  }
  crawl.assets = g.Finish();
  return crawl;
}

TreeCrawl CrawlTreeBody(std::string_view body, const std::string& remoteRoot,
                        const std::vector<std::string>& folderPaths, const std::vector<MappingRule>& rules) {
  Json response = Json::parse(body.begin(), body.end(), nullptr, false);
  if (response.is_discarded()) return {};
  return GroupTreeEntries(response, remoteRoot, folderPaths, rules);
}

}  // namespace orvane
