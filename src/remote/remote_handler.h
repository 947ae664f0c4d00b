// The bound service for remote sources: the source list, discovery of a
// source's assets (git-trees crawl, contents listing or manifest), download
// into the asset cache and its upkeep, and the reachability test.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <functional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/records.h"
#include "remote/config_manager.h"
#include "remote/remote_records.h"
#include "remote/service_hosts.h"
#include "support/http_client.h"
#include "support/service.h"

namespace orvane {

inline constexpr auto kRemoteRequestTimeout = std::chrono::seconds(30);
inline constexpr auto kHealthCheckTimeout = std::chrono::seconds(5);

class RemoteHandler : public ServiceBase {
 public:
  // storage and client outlive the handler's calls; hosts default to the
  // environment's settings.
  RemoteHandler(ConfigManager* storage, std::shared_ptr<const HttpClient> client,
                ServiceHosts hosts = ServiceHosts::FromEnvironment());
  // Waits for background cache writes still running.
  ~RemoteHandler();

  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "remote.RemoteHandler.".
  void Bind(Bridge& bridge);

  // Sources.
  Result<std::vector<RemoteSource>> GetRemotes();
  Status SaveRemote(RemoteSource source);
  Status DeleteRemote(std::string id);
  Result<std::string> GetCachePath();
  std::string GetCacheFolder();
  // The outside services' base URLs, for the page.
  ServiceHosts GetServiceHosts() { return hosts_; }

  // Discovery.
  Result<std::vector<RemoteAsset>> FetchRemoteAssets(std::string id, std::string name, std::string baseUrl,
                                                     std::string metadataUrl, std::string remoteRoot,
                                                     std::string mode, std::vector<std::string> folderPaths,
                                                     std::vector<MappingRule> mappingRules);
  Result<std::vector<RemoteAsset>> crawlGitHubRecursive(const std::string& url, const std::string& remoteRoot,
                                                        const std::vector<std::string>& folderPaths,
                                                        const std::vector<MappingRule>& mappingRules);
  Result<std::vector<RemoteAsset>> crawlGitHub(const std::string& url);
  Result<std::vector<RemoteAsset>> fetchManifest(const std::string& url);
  void applyMetadata(std::vector<RemoteAsset>& assets, const std::string& url);

  // Download and cache. Downloads and finalisations report their outcome
  // to the log console.
  Status DownloadRemoteAsset(RemoteAsset asset);
  Result<SpineMetadata> FinalizeAsset(std::string sourceName, std::string id);
  Status RemoveAssetCache(std::string sourceName, std::string id);
  void RefreshSource(std::string baseUrl, std::vector<std::string> folderPaths);
  Status ClearAllCache();
  Result<std::string> GetCacheSize();
  bool CheckSourceHealth(std::string url);
  // progress, when given, hears the bytes received so far and the announced
  // length (-1 when none) as the body arrives.
  Status performDownload(const std::string& url, const std::string& target,
                         const std::function<void(int64_t bytes, int64_t total)>& progress = {});
  std::string convertToJsDelivr(const std::string& url) const;

  // Blocks until every background cache write has ended.
  void WaitForBackgroundWrites();

 private:
  Status downloadRemoteAsset(const RemoteAsset& asset);
  Result<SpineMetadata> finalizeAsset(const std::string& sourceName, const std::string& id);
  Result<Json> FetchRemoteAssetsForPage(std::string id, std::string name, std::string baseUrl,
                                        std::string metadataUrl, std::string remoteRoot, std::string mode,
                                        std::vector<std::string> folderPaths, std::vector<MappingRule> mappingRules);
  Result<Json> GetRemotesForPage();
  void SaveCacheInBackground(std::string key, std::vector<RemoteAsset> assets);

  ConfigManager* storage_;
  std::shared_ptr<const HttpClient> client_;
  ServiceHosts hosts_;

  std::mutex backgroundMu_;
  std::condition_variable backgroundCv_;
  int backgroundWrites_ = 0;
};

// The URL of one of an asset's files: root (one trailing "/" dropped), "/",
// the asset folder without leading and trailing "/", "/", the file name.
std::string AssetFileURL(const std::string& remoteRoot, const std::string& baseUrl, const std::string& fileName);

// An error unless the text is an http or https URL with a host.
Status CheckRequestURL(const std::string& url);

}  // namespace orvane
