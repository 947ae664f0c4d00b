// Storage of remote sources and caches inside the per-user "Orvane" folder:
// remotes.json (fixed layout), the discovery cache (one CBOR file per cache
// key) and the download cache folder.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remote/remote_records.h"
#include "support/result.h"

namespace orvane {

inline constexpr const char* kRemotesFileName = "remotes.json";
inline constexpr const char* kDiscoveryCacheFolderName = "cache";
inline constexpr const char* kDownloadCacheFolderName = "cache_assets";

// "gh_cache_" + the MD5 of the base URL followed by the folder paths joined
// with no separator, in lower-case hex.
std::string CacheKey(const std::string& baseUrl, const std::vector<std::string>& folderPaths);

// The discovery cache key of one scan: CacheKey followed by "_" and a digest
// of everything else that shapes its result (metadata URL, remote root,
// mapping rules), so a changed rule finds no stale names.
std::string DiscoveryCacheKey(const std::string& baseUrl, const std::vector<std::string>& folderPaths,
                              const std::string& metadataUrl, const std::string& remoteRoot,
                              const std::vector<MappingRule>& mappingRules);

// The MD5 digest of text in lower-case hex.
std::string Md5Hex(std::string_view text);

class ConfigManager {
 public:
  // Finds the per-user folder, creates "Orvane" and its "cache" folder, and
  // writes "[]" to a missing remotes.json. An error leaves a manager whose
  // operations report that error.
  static std::pair<std::unique_ptr<ConfigManager>, Status> Create();

  const std::string& appDir() const { return appDir_; }
  const std::string& settingsPath() const { return settingsPath_; }

  Result<std::vector<RemoteSource>> LoadRemotes() const;
  // Writes the whole file; an empty list is written as null.
  Status SaveRemotes(const std::vector<RemoteSource>& sources) const;

  // Insert or replace by id, keeping the position of a replaced source.
  Status SaveRemote(const RemoteSource& source);
  // Removes every source with the id and the discovery cache of each.
  Status DeleteRemote(const std::string& id);

  Status SaveCache(const std::string& key, const std::vector<RemoteAsset>& assets) const;
  Result<std::vector<RemoteAsset>> LoadCache(const std::string& key) const;
  Status DeleteCache(const std::string& key) const;
  // Removes the cache file of key and those of every scan variant of it
  // (key + "_" + ...); missing files are no error.
  void DeleteCaches(const std::string& key) const;
  // The discovery cache folder.
  std::string GetCacheFolder() const { return cacheDir_; }

  // The download cache folder, created when missing (looked up afresh on every call).
  static Result<std::string> GetCachePath();

 private:
  Status Usable() const;
  // Writes remotes.json; the caller holds its lock file.
  Status WriteRemotes(const std::vector<RemoteSource>& sources) const;
  std::string CacheFile(const std::string& key) const;

  std::string appDir_;
  std::string settingsPath_;
  std::string cacheDir_;
  std::optional<Error> createError_;
  // Guards the read-modify-write of remotes.json among this process's
  // threads; the lock file guards it among processes.
  std::mutex remotesMu_;
};

}  // namespace orvane
