// The bound service for remote sources: the source list, discovery of a
// source's assets (git-trees crawl, contents listing or manifest), download
// into the asset cache and its upkeep, and the reachability test.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/records.h"
#include "remote/config_manager.h"
#include "remote/github_limits.h"
#include "remote/response_cache.h"
#include "remote/token_store.h"
#include "remote/remote_records.h"
#include "remote/service_hosts.h"
#include "support/http_client.h"
#include "support/service.h"

namespace orvane {

inline constexpr auto kRemoteRequestTimeout = std::chrono::seconds(30);
inline constexpr auto kHealthCheckTimeout = std::chrono::seconds(5);
// Atlases are small text files; this bounds what a huge one costs.
inline constexpr size_t kMaxAtlasReadBytes = size_t{16} << 20;
// The largest file a download takes: beyond it a server that never stops
// would fill the disk. Far above any skeleton or page image.
inline constexpr int64_t kMaxAssetFileBytes = int64_t{512} << 20;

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

  // GitHub tokens, kept in the desktop's secret store under a scope: "global"
  // or a source's id. The page can only learn whether one is set.
  Status SetGitHubToken(std::string scope, std::string token);
  Status ClearGitHubToken(std::string scope);
  // {globalToken, sourceToken, secretStore, secretStoreError, limited,
  // message, remaining, limit, reset} as seen by the source (empty id: any
  // source without a token of its own).
  Json GetGitHubStatus(std::string sourceId);

  // Discovery.
  Result<std::vector<RemoteAsset>> FetchRemoteAssets(std::string id, std::string name, std::string baseUrl,
                                                     std::string metadataUrl, std::string remoteRoot,
                                                     std::string mode, std::vector<std::string> folderPaths,
                                                     std::vector<MappingRule> mappingRules);
  // sourceId picks the source's own token, if it has one.
  Result<std::vector<RemoteAsset>> crawlGitHubRecursive(const std::string& url, const std::string& remoteRoot,
                                                        const std::vector<std::string>& folderPaths,
                                                        const std::vector<MappingRule>& mappingRules,
                                                        const std::string& sourceId = "");
  Result<std::vector<RemoteAsset>> crawlGitHub(const std::string& url, const std::string& sourceId = "");
  Result<std::vector<RemoteAsset>> fetchManifest(const std::string& url, const std::string& sourceId = "");
  void applyMetadata(std::vector<RemoteAsset>& assets, const std::string& url, const std::string& sourceId = "");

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
  // Tests set a small limit; 0 or less puts the default back.
  void SetDownloadLimit(int64_t bytes) { downloadLimit_ = bytes > 0 ? bytes : kMaxAssetFileBytes; }

  // Blocks until every background cache write has ended.
  void WaitForBackgroundWrites();

 private:
  Status downloadRemoteAsset(RemoteAsset asset);
  // Whether text holds a limit message already sent to the log console.
  bool AlreadyAnnounced(const std::string& text);
  Result<SpineMetadata> finalizeAsset(const std::string& sourceName, const std::string& id);
  Result<Json> FetchRemoteAssetsForPage(std::string id, std::string name, std::string baseUrl,
                                        std::string metadataUrl, std::string remoteRoot, std::string mode,
                                        std::vector<std::string> folderPaths, std::vector<MappingRule> mappingRules);
  Result<Json> GetRemotesForPage();
  void SaveCacheInBackground(std::string key, std::vector<RemoteAsset> assets);
  // After an atlas (files[index]) is in place: appends the pages it names that
  // the asset's list lacks, so the download fetches them too.
  void AddAtlasPages(RemoteAsset& asset, std::vector<std::string>& targets, const std::string& folder, size_t index);

  // One discovery request: conditional on the stored answer (a 304 answers
  // with the stored body), and on the GitHub API with the caller's token and
  // its limits respected: a short pause is waited out, a used-up limit stops
  // the request with words. Status codes other than the limit's pass through.
  // A URL no request can be formed from is refused before anything is sent.
  Result<HttpReply> FetchDocument(const std::string& url, HttpHeaders headers, const std::string& sourceId,
                                  bool* withToken = nullptr);
  // Whether a token may go with a request to url: only to the configured API
  // base, over HTTPS (plain HTTP only to a loopback stand-in).
  bool TokenMayGoTo(const std::string& url) const;
  // The token for a source (its own, else the global one), "" when none;
  // scope names the one found.
  std::string TokenFor(const std::string& sourceId, std::string* scope);
  // Tells the log and the page once per limited spell.
  void AnnounceLimit(const std::string& key, const std::string& message);

  ConfigManager* storage_;
  std::shared_ptr<const HttpClient> client_;
  // Requests carrying a token never follow a redirect.
  std::shared_ptr<const HttpClient> tokenClient_;
  ServiceHosts hosts_;
  std::atomic<int64_t> downloadLimit_{kMaxAssetFileBytes};
  ResponseCache responses_;
  GitHubLimits limits_;
  TokenStore tokens_;

  std::mutex tokenMu_;
  std::map<std::string, std::string> tokenCache_;  // scope -> token ("" = none), as last read
  std::map<std::string, std::string> announced_;   // limit key -> message last told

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
