/*
 * Stores the list of remote sources as one JSON file and each discovery result as a ".bin" file,
 * all below the application's folder in the user's config directory. Create sets the paths and
 * makes the folders; the methods that read or change this storage ask Usable first. SaveRemote and
 * DeleteRemote load the list, change it and write it back while holding a mutex against other
 * threads and a lock file against other instances. Cache file names derive from a source's address
 * and folders, which is how DeleteRemote finds the caches that belong to a source.
 */
#include "remote/config_manager.h"

#include <openssl/evp.h>
#include <unistd.h>


#include "support/files.h"
#include "support/fixed_json.h"
#include "support/paths.h"
#include "support/digest.h"
#include "support/text.h"
#include "spine/group_assets.h"

namespace orvane {

std::string Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // MD5 fills 16 bytes of the larger buffer; length tells HexOf how many to read.
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  return HexOf(digest, length);
}

// The order of the folders counts: the same folders listed differently give another key. Changing
// how the key is built leaves existing cache files unfound.
std::string CacheKey(const std::string& baseUrl, const std::vector<std::string>& folderPaths) {
  std::string text = baseUrl;
  for (const auto& f : folderPaths) text += f;
  return "gh_cache_" + Md5Hex(text);
}

std::string DiscoveryCacheKey(const std::string& baseUrl, const std::vector<std::string>& folderPaths,
                              const std::string& metadataUrl, const std::string& remoteRoot,
                              const std::vector<MappingRule>& mappingRules) {
  // A JSON array keeps the parts apart: no two different variants read alike.
  Json rules = Json::array();
  for (const auto& r : mappingRules) rules.push_back(Json::array({r.key, r.label}));
  Json variant = Json::array({metadataUrl, remoteRoot, rules});
  // The plain key stays in front, followed by "_", because DeleteCaches finds the variants by that
  // prefix. The suffix is the first 16 hex digits of the variant's digest.
  return CacheKey(baseUrl, folderPaths) + "_" + Md5Hex(variant.dump()).substr(0, 16);
}

// The manager is handed back even on failure, together with the error, so the caller gets an
// object whose methods can report why storage is missing.
std::pair<std::unique_ptr<ConfigManager>, Status> ConfigManager::Create() {
  auto m = std::make_unique<ConfigManager>();
  auto fail = [&m](Error e) -> std::pair<std::unique_ptr<ConfigManager>, Status> {
    // The error is copied into the manager before m is moved out. After fail has run m is empty,
    // so its result must be returned at once.
    m->createError_ = e;
    return {std::move(m), Status(std::move(e))};
  };
  Result<std::string> config = UserConfigDir();
  if (!config.ok()) return fail(config.error());
  m->appDir_ = JoinPath(*config, kAppFolderName);
  m->settingsPath_ = JoinPath(m->appDir_, kRemotesFileName);
  m->cacheDir_ = JoinPath(m->appDir_, kDiscoveryCacheFolderName);
  if (Status st = MakeFolderAll(m->appDir_, 0755); !st.ok()) return fail(st.error());
  if (Status st = MakeFolderAll(m->cacheDir_, 0755); !st.ok()) return fail(st.error());
  // This first look avoids taking the lock when the list already exists; the second one, under the
  // lock, decides. Failing to lock or to write the empty list does not make Create fail.
  if (PathDoesNotExist(m->settingsPath_)) {
    // Under the lock, so that a starting instance cannot reset a list that
    // another one has just saved.
    auto lock = FileLock::Acquire(LockFileFor(m->settingsPath_));
    if (lock.ok() && PathDoesNotExist(m->settingsPath_)) (void)WriteWholeFile(m->settingsPath_, "[]", 0644);
  }
  return {std::move(m), Ok()};
}

// An empty appDir_ marks storage as unusable. Create sets it as soon as the config directory is
// known, so a folder that could not be made later does not fail this check and is left to the file
// calls themselves.
Status ConfigManager::Usable() const {
  if (!appDir_.empty()) return Ok();
  if (createError_) return Error::Wrap("remote storage unavailable", *createError_);
  return Error("remote storage unavailable");
}

// Takes neither the mutex nor the lock file, because SaveRemote and DeleteRemote call it while
// holding both; locking the mutex again here would hang them.
Result<std::vector<RemoteSource>> ConfigManager::LoadRemotes() const {
  if (Status st = Usable(); !st.ok()) return st.error();
  Result<std::string> text = ReadWholeRegularFile(settingsPath_, kMaxConfigFileBytes);
  if (!text.ok()) return text.error();
  Result<Json> doc = ParseJson(*text);
  if (!doc.ok()) return doc.error();
  return ReadRemoteSources(*doc);
}

// Replaces the stored list without reading it first, so entries missing from sources are dropped.
Status ConfigManager::SaveRemotes(const std::vector<RemoteSource>& sources) const {
  if (Status st = Usable(); !st.ok()) return st;
  auto lock = FileLock::Acquire(LockFileFor(settingsPath_));
  if (!lock.ok()) return lock.error();
  return WriteRemotes(sources);
}

// Does no locking of its own; the caller must already hold the lock file.
Status ConfigManager::WriteRemotes(const std::vector<RemoteSource>& sources) const {
  return WriteWholeFile(settingsPath_, WriteFixedJson(RemoteSourcesDocument(sources), FixedLayout::Remotes), 0644);
}

Status ConfigManager::SaveRemote(const RemoteSource& source) {
  if (Status st = Usable(); !st.ok()) return st;
  // The mutex comes before the lock file, as in DeleteRemote; taking them in opposite orders could
  // leave two threads waiting for each other.
  std::lock_guard<std::mutex> guard(remotesMu_);
  // Another instance on the same folder may save meanwhile: the whole
  // read-modify-write holds the lock file.
  auto lock = FileLock::Acquire(LockFileFor(settingsPath_));
  if (!lock.ok()) return lock.error();
  auto list = LoadRemotes();
  // Stopping here keeps an unreadable list on disk from being overwritten by one that holds only
  // the new source.
  if (!list.ok()) return list.error();
  bool replaced = false;
  for (auto& s : *list) {
    if (s.id == source.id) {
      // Replacing in place keeps the source's position in the list; an unknown id is appended at
      // the end.
      s = source;
      replaced = true;
      break;
    }
  }
  if (!replaced) list->push_back(source);
  return WriteRemotes(*list);
}

// Removes every entry with this id along with its caches. An unknown id is no error: the list is
// written back with the same entries.
Status ConfigManager::DeleteRemote(const std::string& id) {
  if (Status st = Usable(); !st.ok()) return st;
  std::lock_guard<std::mutex> guard(remotesMu_);
  auto lock = FileLock::Acquire(LockFileFor(settingsPath_));
  if (!lock.ok()) return lock.error();
  auto list = LoadRemotes();
  if (!list.ok()) return list.error();
  std::vector<RemoteSource> kept;
  for (auto& s : *list) {
    if (s.id != id) {
      kept.push_back(std::move(s));
      continue;
    }
    // Absent folderPaths count as an empty list, which gives the key of the address alone. The
    // caches go before the list is written, so if that write fails the source stays listed without
    // them.
    DeleteCaches(CacheKey(s.baseUrl, s.folderPaths.value_or(std::vector<std::string>())));
  }
  return WriteRemotes(kept);
}

namespace {

// A discovery result of a very large collection still fits.
constexpr size_t kMaxDiscoveryCacheBytes = 256u << 20;

}  // namespace

// DeleteCaches matches on this same ".bin" ending, so the two must change together.
std::string ConfigManager::CacheFile(const std::string& key) const { return JoinPath(cacheDir_, key + ".bin"); }

Status ConfigManager::SaveCache(const std::string& key, const std::vector<RemoteAsset>& assets) const {
  if (Status st = Usable(); !st.ok()) return st;
  std::vector<uint8_t> bytes = EncodeAssetCache(assets);
  return WriteWholeFile(CacheFile(key), std::string(bytes.begin(), bytes.end()), 0644);
}

Result<std::vector<RemoteAsset>> ConfigManager::LoadCache(const std::string& key) const {
  if (Status st = Usable(); !st.ok()) return st.error();
  Result<std::string> text = ReadWholeRegularFile(CacheFile(key), kMaxDiscoveryCacheBytes);
  if (!text.ok()) return text.error();
  return DecodeAssetCache(std::vector<uint8_t>(text->begin(), text->end()));
}

// A key without a file is an error here, whereas DeleteCaches ignores that result.
Status ConfigManager::DeleteCache(const std::string& key) const {
  if (Status st = Usable(); !st.ok()) return st;
  std::string path = CacheFile(key);
  if (::unlink(path.c_str()) != 0) return Error("remove " + path + ": failed");
  return Ok();
}

// Removes a source's plain cache and all its variants as far as possible, reporting no failures.
// For the key "k" that means "k.bin" and files such as "k_12.bin".
void ConfigManager::DeleteCaches(const std::string& key) const {
  if (!Usable().ok()) return;
  (void)DeleteCache(key);
  std::vector<FolderEntry> entries;
  (void)ReadFolderEntries(cacheDir_, entries);
  // The underscore keeps out longer keys that merely begin with the same text: "k2.bin" does not
  // match "k_".
  const std::string prefix = key + "_";
  for (const auto& e : entries)
    if (!e.isFolder && StartsWith(e.name, prefix) && EndsWith(e.name, ".bin"))
      (void)::unlink(JoinPath(cacheDir_, e.name).c_str());
}

// Uses none of the manager's stored paths and does not ask Usable, so it works independently of
// how Create ended. The folder is made on first use.
Result<std::string> ConfigManager::GetCachePath() {
  Result<std::string> config = UserConfigDir();
  if (!config.ok()) return Error::Wrap("could not find user config directory", config.error());
  std::string path = JoinPath(JoinPath(*config, kAppFolderName), kDownloadCacheFolderName);
  if (PathDoesNotExist(path)) {
    if (Status st = MakeFolderAll(path, 0755); !st.ok()) return Error::Wrap("failed to create cache folder", st.error());
  }
  return path;
}

}  // namespace orvane
