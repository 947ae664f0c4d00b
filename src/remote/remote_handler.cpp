/*
 * Serves the page's calls about remote sources: it lists their assets, downloads them into the
 * cache folder, opens and removes them there, and manages GitHub tokens. A scan goes from the
 * discovery cache to one of three listers, which fetch through FetchDocument, where tokens, limits
 * and stored answers are handled. Downloads take another path: downloadRemoteAsset walks the file
 * list and performDownload streams each file through the CDN without a token. tokenMu_ guards the
 * token cache and the announced messages, and backgroundMu_ counts the detached cache writes that
 * the destructor waits for.
 */
#include "remote/remote_handler.h"

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "remote/cache_paths.h"
#include "remote/download_check.h"
#include "remote/tree_crawl.h"
#include "spine/group_assets.h"
#include "support/files.h"
#include "support/fixed_json.h"
#include "support/paths.h"
#include "support/text.h"

namespace orvane {

namespace {

const char* const kCrawlUserAgent = "Veskard-App";
const char* const kDownloadUserAgent = "Orvane-Asset-Bridge";
const char* const kHealthUserAgent = "Orvane-HealthCheck/1.0";

// One console line, written whole so that lines of overlapping calls do not mix.
void Say(const std::string& line) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::cout << line << '\n' << std::flush;
}

// Folder names of a path, nearest first.
std::vector<std::string> FoldersNearestFirst(const std::string& path) {
  // Walks from the end, cutting at each slash: "a/b/c" gives "c", "b", "a". Empty parts from
  // doubled, leading or trailing slashes are left out.
  std::vector<std::string> out;
  size_t end = path.size();
  while (end > 0) {
    size_t start = path.rfind('/', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    if (end > from) out.emplace_back(path.substr(from, end - from));
    if (start == std::string::npos) break;
    end = start;
  }
  return out;
}

// Assets of one source that share an id are all offered: the first keeps it,
// each later one gets "id (folder)" after the nearest folder where its path
// parts from the first one's (else a number). The same folder twice is one
// asset.
std::vector<RemoteAsset> DistinctRemoteIds(std::vector<RemoteAsset> assets) {
  // Maps an id to its position in out. The first asset's folder is needed again when a later one
  // clashes, and by then the asset itself has been moved into out.
  std::unordered_map<std::string, size_t> byId;
  std::unordered_set<std::string> folders;
  std::vector<RemoteAsset> out;
  out.reserve(assets.size());
  for (auto& a : assets) {
    // An empty baseUrl identifies no folder, so such assets are never dropped as repeats; they can
    // still be renamed below.
    if (!a.baseUrl.empty() && !folders.insert(a.baseUrl).second) continue;
    auto first = byId.find(a.id);
    if (first == byId.end()) {
      byId.emplace(a.id, out.size());
      out.push_back(std::move(a));
      continue;
    }
    const std::vector<std::string> theirs = FoldersNearestFirst(out[first->second].baseUrl);
    const std::vector<std::string> mine = FoldersNearestFirst(a.baseUrl);
    std::string id;
    // For id "hero" in "x/red/hero" and then "x/blue/hero", the nearest folders are both "hero"
    // and are passed over; "blue" differs from "red", so the second asset becomes "hero (blue)". A
    // candidate that is already taken moves the search one folder outwards.
    for (size_t i = 0; i < mine.size() && id.empty(); ++i) {
      std::string candidate = a.id + " (" + mine[i] + ")";
      if ((i >= theirs.size() || theirs[i] != mine[i]) && !byId.count(candidate)) id = std::move(candidate);
    }
    // Reached when no folder name told the two apart, for example with an empty baseUrl. It counts
    // up from "hero (2)" and ends at the first free number, since only finitely many ids are
    // taken.
    for (int n = 2; id.empty(); ++n)
      if (std::string candidate = a.id + " (" + std::to_string(n) + ")"; !byId.count(candidate)) id = candidate;
    Say("DUPLICATE ID [" + a.id + "]: " + out[first->second].baseUrl + " keeps it, " + a.baseUrl + " is offered as " + id);
    // A display name that differs from the id, such as a label from the metadata, is kept; only
    // one that merely repeated the id follows the new id. The comparison has to happen before a.id
    // changes.
    if (a.displayName == a.id) a.displayName = id;
    a.id = id;
    byId.emplace(a.id, out.size());
    out.push_back(std::move(a));
  }
  return out;
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Only s is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string Trim(std::string s, char c) {
  size_t b = s.find_first_not_of(c);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(c);
  return s.substr(b, e - b + 1);
}

std::string Describe(const Error& e) { return e.message(); }

// "GitHub API Error: %d", with what the user can do about the common ones.
std::string GitHubStatusWords(long status, bool withToken) {
  std::string words = "GitHub API Error: " + std::to_string(status);
  if (status == 401) return words + ": GitHub refused the token; check or replace it in Settings.";
  // GitHub answers 404 for a private repository the caller may not see, so "missing" and "no
  // access" cannot be told apart and share one message.
  if (status == 403 || status == 404) {
    if (withToken) return words + ": the repository or branch was not found, or the token may not read it.";
    return words + ": the repository or branch was not found, or it is private. A token in Settings opens private repositories.";
  }
  if (status >= 300 && status < 400) return words + ": the repository has moved; edit the source's address.";
  return words;
}

bool IsLoopbackHost(const std::string& host) {
  // The IPv6 form carries its brackets because TokenMayGoTo cuts the host out of the URL with them
  // still on.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::string Megabytes(uint64_t bytes) {
  char buf[64];
  // Divides by 1024 * 1024, so 1572864 bytes read "1.50 MB".
  std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

// Whether a folder tree holds a regular file anywhere (empty sub-folders do
// not count). A tree that cannot be read whole counts as holding one.
bool HoldsAnyFile(const std::string& folder) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || kind) return true;
  }
  // An error while opening or walking the tree answers true. The download's clean-up then leaves
  // the folder alone instead of deleting something it could not look into.
  return static_cast<bool>(ec);
}

}  // namespace

std::string AssetFileURL(const std::string& remoteRoot, const std::string& baseUrl, const std::string& fileName) {
  std::string root = remoteRoot;
  if (!root.empty() && root.back() == '/') root.pop_back();
  return root + "/" + EncodeUrlPath(Trim(baseUrl, '/')) + "/" + EncodeUrlPath(fileName);
}

Status CheckRequestURL(const std::string& url) {
  std::string rest;
  if (StartsWithNoCase(url, "https://")) rest = url.substr(8);
  else if (StartsWithNoCase(url, "http://")) rest = url.substr(7);
  else return Error("cannot form a request from \"" + url + "\": not an http or https URL");
  size_t end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty() || authority[0] == ':')
    return Error("cannot form a request from \"" + url + "\": no host");
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return Error("cannot form a request from \"" + url + "\": it holds blanks or control characters");
  return Ok();
}

// storage has to stay valid until the destructor has finished waiting, because background writes
// still use it. When it is null or has no cache folder, responses_ gets an empty folder path.
RemoteHandler::RemoteHandler(ConfigManager* storage, std::shared_ptr<const HttpClient> client, ServiceHosts hosts)
    : storage_(storage),
      client_(std::move(client)),
      hosts_(std::move(hosts)),
      responses_(storage && !storage->GetCacheFolder().empty() ? JoinPath(storage->GetCacheFolder(), "responses")
                                                               : std::string()) {
  if (!client_) client_ = std::make_shared<HttpClient>(kRemoteRequestTimeout);
  // Requests that carry a token use this client. It is told to refuse redirects, so the
  // Authorization header is not carried on to a host TokenMayGoTo never looked at. It copies its
  // timeout and body limit from client_, so client_ must be set by then.
  tokenClient_ = std::make_shared<HttpClient>(client_->timeout(), "ORVANE", HttpRedirects::Refuse, client_->maxBodyBytes());
}

// The detached writers hold this and use its members, so the object may not go away before the
// last one is done.
RemoteHandler::~RemoteHandler() { WaitForBackgroundWrites(); }

void RemoteHandler::WaitForBackgroundWrites() {
  std::unique_lock<std::mutex> lock(backgroundMu_);
  backgroundCv_.wait(lock, [this] { return backgroundWrites_ == 0; });
}

// ---- sources ----

Result<std::vector<RemoteSource>> RemoteHandler::GetRemotes() { return storage_->LoadRemotes(); }

Result<Json> RemoteHandler::GetRemotesForPage() {
  auto list = GetRemotes();
  if (!list.ok()) return list.error();
  return ListOrNull(*list);
}

Status RemoteHandler::SaveRemote(RemoteSource source) {
  // A call without a record arrives as an empty one; storing it would leave
  // a source that can be neither shown nor removed properly.
  auto blank = [](const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; };
  if (blank(source.id)) return Error("cannot save remote source: its id is blank");
  if (blank(source.name)) return Error("cannot save remote source \"" + source.id + "\": its name is blank");
  if (blank(source.baseUrl))
    return Error("cannot save remote source \"" + source.id + "\": its address (baseUrl) is blank");
  return storage_->SaveRemote(source);
}

Status RemoteHandler::DeleteRemote(std::string id) {
  // An empty id is turned away before the storage is asked.
  if (id.empty()) return Error("cannot delete remote source: no id given");
  return storage_->DeleteRemote(id);
}

Result<std::string> RemoteHandler::GetCachePath() { return ConfigManager::GetCachePath(); }

std::string RemoteHandler::GetCacheFolder() { return storage_->GetCacheFolder(); }

// ---- discovery ----

Result<std::vector<RemoteAsset>> RemoteHandler::FetchRemoteAssets(std::string id, std::string name,
                                                                  std::string baseUrl, std::string metadataUrl,
                                                                  std::string remoteRoot, std::string /*mode*/,
                                                                  std::vector<std::string> folderPaths,
                                                                  std::vector<MappingRule> mappingRules) {
  const std::string key = DiscoveryCacheKey(baseUrl, folderPaths, metadataUrl, remoteRoot, mappingRules);
  // An empty or unreadable cache entry counts as a miss and leads to a fresh scan. Together with
  // the check before saving below, a source that once listed nothing is asked again every time.
  if (auto cached = storage_->LoadCache(key); cached.ok() && !cached->empty()) {
    Say("CACHE HIT: Loaded " + std::to_string(cached->size()) + " assets from disk");
    Log("info", "Source " + name + ": " + std::to_string(cached->size()) + " assets from the discovery cache");
    return std::move(*cached);
  }

  Say("SCANNING SOURCE [" + name + "]: " + baseUrl);
  Result<std::vector<RemoteAsset>> scanned = std::vector<RemoteAsset>();
  // The order matters: a "git/trees" address normally holds the API host's name too and would
  // otherwise be read as a plain folder listing. An address without that host's name is taken as
  // the URL of a manifest.
  if (Contains(baseUrl, "git/trees")) scanned = crawlGitHubRecursive(baseUrl, remoteRoot, folderPaths, mappingRules, id);
  else if (!Contains(baseUrl, hosts_.apiName())) scanned = fetchManifest(baseUrl, id);
  else scanned = crawlGitHub(baseUrl, id);
  if (!scanned.ok()) {
    Say("SCAN ERROR: " + Describe(scanned.error()));
    // A used-up GitHub limit has been said once already, with when it resets.
    if (!AlreadyAnnounced(Describe(scanned.error())))
      Log("error", "Source " + name + " could not be listed: " + Describe(scanned.error()));
    return scanned.error();
  }
  std::vector<RemoteAsset> assets = std::move(*scanned);
  // The source name is part of the asset's folder path in the download cache, so each asset has to
  // carry it before the page hands it back for download.
  for (auto& a : assets) a.sourceName = name;

  if (!metadataUrl.empty()) {
    Say("Applying metadata from: " + metadataUrl);
    applyMetadata(assets, metadataUrl, id);
  }

  // Runs after the metadata, which finds assets by their original ids; an asset already renamed to
  // "hero (blue)" would no longer match its entry. The sort comes last because renaming can change
  // display names.
  std::vector<RemoteAsset> unique = DistinctRemoteIds(std::move(assets));

  std::sort(unique.begin(), unique.end(),
            [](const RemoteAsset& x, const RemoteAsset& y) { return x.displayName < y.displayName; });

  Say("SCAN COMPLETE: Found " + std::to_string(unique.size()) + " assets");
  Log(unique.empty() ? "warn" : "info",
      "Source " + name + ": found " + std::to_string(unique.size()) + (unique.size() == 1 ? " asset" : " assets"));
  // The background thread gets its own copy, so the list can be returned without waiting for the
  // disk.
  if (!unique.empty()) SaveCacheInBackground(key, unique);
  return unique;
}

Result<Json> RemoteHandler::FetchRemoteAssetsForPage(std::string id, std::string name, std::string baseUrl,
                                                     std::string metadataUrl, std::string remoteRoot,
                                                     std::string mode, std::vector<std::string> folderPaths,
                                                     std::vector<MappingRule> mappingRules) {
  auto assets = FetchRemoteAssets(std::move(id), std::move(name), std::move(baseUrl), std::move(metadataUrl),
                                  std::move(remoteRoot), std::move(mode), std::move(folderPaths),
                                  std::move(mappingRules));
  if (!assets.ok()) return assets.error();
  return ListOrNull(*assets);
}

// Writes the discovery cache on a detached thread. A failure is only printed, as the scan's result
// has already gone to the caller and the next call can scan again.
void RemoteHandler::SaveCacheInBackground(std::string key, std::vector<RemoteAsset> assets) {
  {
    // Counted before the thread starts; counted inside it, the destructor could see 0 and finish
    // while a write was still about to begin.
    std::lock_guard<std::mutex> lock(backgroundMu_);
    ++backgroundWrites_;
  }
  std::thread([this, key = std::move(key), assets = std::move(assets)] {
    if (Status st = storage_->SaveCache(key, assets); !st.ok()) Say("CACHE SAVE ERROR: " + Describe(st.error()));
    // The count drops and the waiters are notified under the lock. A waiter can only leave its
    // wait once it holds backgroundMu_, so backgroundCv_ still exists while notify_all runs.
    std::lock_guard<std::mutex> lock(backgroundMu_);
    --backgroundWrites_;
    backgroundCv_.notify_all();
  }).detach();
}

// ---- GitHub requests: tokens, limits, stored answers ----

bool RemoteHandler::TokenMayGoTo(const std::string& url) const {
  const std::string& api = hosts_.githubApi;
  // A URL equal to the API address has no character after it to inspect and gets no token.
  if (url.size() <= api.size() || url.compare(0, api.size(), api) != 0) return false;
  const char next = url[api.size()];
  if (next != '/' && next != '?') return false;
  if (StartsWithNoCase(api, "https://")) return true;
  if (!StartsWithNoCase(api, "http://")) return false;
  // Plain HTTP only to a stand-in on this machine (tests aim the API there).
  std::string authority = api.substr(7, api.find('/', 7) == std::string::npos ? std::string::npos : api.find('/', 7) - 7);
  // With user information present, the port cut below would misread the host: "localhost:x@h"
  // would come out as "localhost".
  if (authority.find('@') != std::string::npos) return false;
  std::string host = authority;
  // Cuts off a port but not a part of a bare IPv6 address: "localhost:9000" gives "localhost" and
  // "[::1]:9000" gives "[::1]", while "[::1]" ends in a bracket and stays whole.
  if (auto colon = authority.rfind(':'); colon != std::string::npos && authority.back() != ']') host = authority.substr(0, colon);
  return IsLoopbackHost(host);
}

// Tries the source's own token first and the global one second, and reports through scope which
// one it found. scope is left untouched when there is none, and an empty sourceId goes straight to
// the global token.
std::string RemoteHandler::TokenFor(const std::string& sourceId, std::string* scope) {
  for (const std::string& candidate : {sourceId, std::string(kGlobalTokenScope)}) {
    if (candidate.empty()) continue;
    std::string token;
    bool cached = false;
    {
      std::lock_guard<std::mutex> lock(tokenMu_);
      // An empty string in the cache is an answer as well: the store was asked and gave no token.
      // It saves asking again on every request.
      if (auto it = tokenCache_.find(candidate); it != tokenCache_.end()) {
        token = it->second;
        cached = true;
      }
    }
    if (!cached) {
      // The store may block (a keyring over D-Bus): asked without the lock.
      // An unreachable store counts as no token until the status is asked again.
      auto found = tokens_.Lookup(candidate);
      std::lock_guard<std::mutex> lock(tokenMu_);
      // A token stored meanwhile is newer than what the lookup found.
      token = tokenCache_.emplace(candidate, found.ok() ? *found : std::string()).first->second;
    }
    if (!token.empty()) {
      if (scope) *scope = candidate;
      return token;
    }
  }
  return "";
}

// Searches for the message inside text because an error may have been wrapped in further words on
// its way up. Empty entries are skipped, since an empty string is found in every text.
bool RemoteHandler::AlreadyAnnounced(const std::string& text) {
  std::lock_guard<std::mutex> lock(tokenMu_);
  for (const auto& [key, message] : announced_)
    if (!message.empty() && text.find(message) != std::string::npos) return true;
  return false;
}

void RemoteHandler::AnnounceLimit(const std::string& key, const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(tokenMu_);
    std::string& last = announced_[key];
    // The same message is announced once per caller. A message that names a reset time changes
    // with the next reset, so a new limit period is announced again.
    if (last == message) return;
    last = message;
  }
  // Printing, logging and the event happen after tokenMu_ is released, so slow output does not
  // hold up token lookups.
  Say("GITHUB LIMIT: " + message);
  if (Context* ctx = context()) {
    ctx->Log("error", message);
    ctx->EmitEvent("github_limit", Json::array({{{"message", message}}}));
  }
}

// Fetches one listing, manifest or metadata document. A limited caller gets an error; other
// statuses are returned in the reply for the caller to judge. withToken, when given, tells whether
// a token was sent, which the wording of a later error depends on.
Result<HttpReply> RemoteHandler::FetchDocument(const std::string& url, HttpHeaders headers,
                                               const std::string& sourceId, bool* withToken) {
  if (Status st = CheckRequestURL(url); !st.ok()) return st.error();
  // The slash is part of the comparison, so a host that merely begins with the API's name does not
  // count. Only API requests pass through the limit checks below.
  const bool api = url.compare(0, hosts_.githubApi.size() + 1, hosts_.githubApi + "/") == 0;
  std::string scope;
  const std::string token = api && TokenMayGoTo(url) ? TokenFor(sourceId, &scope) : std::string();
  if (withToken) *withToken = !token.empty();
  // The limit is counted per caller: the address, or each token apart.
  const std::string key = token.empty() ? std::string() : "token:" + scope;
  if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
  const std::optional<StoredResponse> stored = responses_.Load(url);
  // Makes the request conditional on the stored copy being out of date, which lets the server
  // answer 304 without a body.
  if (stored) ResponseCache::AddConditions(*stored, headers);
  const HttpClient& client = token.empty() ? *client_ : *tokenClient_;

  // Sends at most two requests: the first pass may repeat itself once after a short pause, and the
  // second one returns in every case.
  for (int attempt = 0;; ++attempt) {
    if (api) {
      // Checked before sending, so a caller known to be limited fails without using the network.
      // After a repeat this is also where the short pause is slept through.
      GitHubLimits::Gate gate = limits_.Before(key, NowSeconds());
      if (gate.verdict == GitHubLimits::Verdict::Stop) {
        AnnounceLimit(key, gate.message);
        return Error(gate.message);
      }
      if (gate.verdict == GitHubLimits::Verdict::Wait) std::this_thread::sleep_for(std::chrono::seconds(gate.waitSeconds));
    }
    auto reply = client.Get(url, headers);
    if (!reply.ok()) return reply.error();
    if (api && limits_.Note(key, !token.empty(), reply->status, reply->headers, NowSeconds())) {
      // A short pause is waited out once; a long one stops here.
      GitHubLimits::Gate gate = limits_.Before(key, NowSeconds());
      if (attempt == 0 && gate.verdict != GitHubLimits::Verdict::Stop) continue;
      // The clock is read again here, so a limit that has just run out gives an empty message; the
      // plain status words then stand in for it.
      std::string message = limits_.LimitMessage(key, NowSeconds());
      if (message.empty()) message = GitHubStatusWords(reply->status, !token.empty());
      AnnounceLimit(key, message);
      return Error(message);
    }
    // Callers only look for 200 and a body, so a confirmed copy is handed on as if it had just
    // been fetched. A 304 with nothing stored is not rewritten.
    if (reply->status == 304 && stored) {
      reply->status = 200;
      reply->body = stored->body;
    } else {
      responses_.Save(url, *reply);
    }
    return reply;
  }
}

// Gets the whole repository tree with one request and leaves the sorting into assets to
// CrawlTreeBody. When GitHub cut the tree short, the assets found in the part that came are still
// returned and the cut is only printed.
Result<std::vector<RemoteAsset>> RemoteHandler::crawlGitHubRecursive(const std::string& url,
                                                                     const std::string& remoteRoot,
                                                                     const std::vector<std::string>& folderPaths,
                                                                     const std::vector<MappingRule>& mappingRules,
                                                                     const std::string& sourceId) {
  bool withToken = false;
  auto reply = FetchDocument(url, {{"User-Agent", kCrawlUserAgent}, {"Accept", "application/vnd.github.v3+json"}},
                             sourceId, &withToken);
  if (!reply.ok()) return reply.error();
  if (reply->status != 200) return Error(GitHubStatusWords(reply->status, withToken));
  TreeCrawl crawl = CrawlTreeBody(reply->body, remoteRoot, folderPaths, mappingRules);
  if (crawl.truncated) Say("GitHub API truncated results.");
  return std::move(crawl.assets);
}

// Reads one folder listing and makes an asset of each direct sub-folder, without looking inside. A
// body that is not a JSON array, such as an error object, gives an empty list rather than an
// error, so FetchRemoteAssets logs a warning and caches nothing.
Result<std::vector<RemoteAsset>> RemoteHandler::crawlGitHub(const std::string& url, const std::string& sourceId) {
  auto reply = FetchDocument(url, {{"User-Agent", kCrawlUserAgent}}, sourceId);
  if (!reply.ok()) return reply.error();
  std::vector<RemoteAsset> assets;
  Json listing = Json::parse(reply->body, nullptr, false);
  if (listing.is_discarded() || !listing.is_array()) return assets;
  for (const Json& entry : listing) {
    std::string name, type, path;
    if (!entry.is_object() || !ReadMember(entry, "name", name).ok() || !ReadMember(entry, "type", type).ok() ||
        !ReadMember(entry, "path", path).ok())
      return std::vector<RemoteAsset>();  // an entry of the wrong shape spoils the whole listing
    if (type != "dir") continue;
    RemoteAsset a;
    a.id = name;
    a.displayName = name;
    a.sourceType = "github";
    a.baseUrl = path;
    assets.push_back(std::move(a));
  }
  return assets;
}

Result<std::vector<RemoteAsset>> RemoteHandler::fetchManifest(const std::string& url, const std::string& sourceId) {
  auto reply = FetchDocument(url, {}, sourceId);
  if (!reply.ok()) return reply.error();
  auto doc = ParseJson(reply->body);
  if (!doc.ok()) return Error::Wrap("failed to parse manifest", doc.error());
  auto assets = ReadManifest(*doc);
  if (!assets.ok()) return Error::Wrap("failed to parse manifest", assets.error());
  // The source type is set here whatever the manifest says, and an asset without a display name
  // shows its id.
  for (auto& a : *assets) {
    a.sourceType = "fileserver";
    if (a.displayName.empty()) a.displayName = a.id;
  }
  return std::move(*assets);
}

// Replaces display names with character and costume names. Metadata is an extra: if it cannot be
// fetched or read, the reason is printed and the scan goes on with the names it has.
void RemoteHandler::applyMetadata(std::vector<RemoteAsset>& assets, const std::string& url,
                                  const std::string& sourceId) {
  Result<HttpReply> reply = FetchDocument(url, {}, sourceId);
  if (!reply.ok()) {
    Say("Metadata Download Failed: " + Describe(reply.error()));
    return;
  }
  auto doc = ParseJson(reply->body);
  Result<std::vector<CharMetadata>> characters = doc.ok() ? ReadCharMetadata(*doc) : Result<std::vector<CharMetadata>>(doc.error());
  if (!characters.ok()) {
    Say("Metadata Parse Error: " + Describe(characters.error()));
    return;
  }
  std::unordered_map<std::string, std::string> names;
  for (const auto& c : *characters) {
    for (const auto& costume : c.costumes) {
      // Character "Ann" with costume "Red" labels the spine id "Ann - Red" and the cutscene id
      // "Ann - Red (Cutscene)". If an id appears twice, the later entry wins.
      std::string label = c.charName + " - " + costume.costumeName;
      if (!costume.spine.empty()) names[costume.spine] = label;
      if (!costume.cutscene.empty()) names[costume.cutscene] = label + " (Cutscene)";
    }
  }
  for (auto& a : assets)
    if (auto it = names.find(a.id); it != names.end()) a.displayName = it->second;
}

// ---- download and cache ----

Status RemoteHandler::DownloadRemoteAsset(RemoteAsset asset) {
  // Wraps the actual download so that each of its many ways out is logged in one place.
  Status st = downloadRemoteAsset(asset);
  if (!st.ok()) Log("error", "Download of " + asset.id + " from " + asset.sourceName + " failed: " + st.error().message());
  else Log("info", "Downloaded " + asset.id + " from " + asset.sourceName);
  return st;
}

// Takes the asset by value because AddAtlasPages adds files to it. The order is: check the names,
// create the folder, lock it, then fetch file by file. The lock is held until the function
// returns.
Status RemoteHandler::downloadRemoteAsset(RemoteAsset asset) {
  auto cache = GetCachePath();
  if (!cache.ok()) return cache.error();
  auto folder = AssetFolderPath(*cache, asset.sourceName, asset.id);
  if (!folder.ok()) return folder.error();
  // Every name is checked before the first byte is written.
  std::vector<std::string> targets;
  for (const auto& name : asset.files) {
    auto target = AssetFilePath(*folder, name);
    if (!target.ok()) return target.error();
    targets.push_back(std::move(*target));
  }
  if (Status st = MakeFolderAll(*folder, 0755); !st.ok()) return Error::Wrap("failed to create directory", st.error());
  // One download of an asset at a time, in this process and any other: a
  // second one waits, then finds the files the first has finished.
  auto lock = FileLock::Acquire(*folder);
  if (!lock.ok()) return Error::Wrap("failed to lock asset folder", lock.error());
  // A failure before any file arrived leaves no empty folder behind to be
  // listed as a cached asset; files that did arrive stay for the next try.
  auto failed = [&](Error e) {
    if (!HoldsAnyFile(*folder)) {
      std::error_code ec;
      std::filesystem::remove_all(*folder, ec);
    }
    return e;
  };
  // "download_progress": which file of how many, and its bytes so far, at
  // most every 100 ms while a body arrives and once per finished file.
  Context* ctx = context();
  // Starts at the clock's epoch, so the first progress report is not held back by the 100 ms rule.
  auto last = std::chrono::steady_clock::time_point{};
  // "done" compares the index with the number of files at that moment. AddAtlasPages therefore has
  // to run before report; otherwise an atlas at the end of the list would be announced as the last
  // file although its pages are still to come.
  auto report = [&](size_t index, int64_t bytes, int64_t total, bool fileDone) {
    if (!ctx) return;
    const auto now = std::chrono::steady_clock::now();
    if (!fileDone && now - last < std::chrono::milliseconds(100)) return;
    last = now;
    ctx->EmitEvent("download_progress", Json::array({{{"sourceName", asset.sourceName},
                                                      {"id", asset.id},
                                                      {"file", asset.files[index]},
                                                      {"fileIndex", index + 1},
                                                      {"fileCount", asset.files.size()},
                                                      {"bytes", bytes},
                                                      {"total", total},
                                                      {"done", fileDone && index + 1 == asset.files.size()}}}));
  };
  // Files up to this index were named by the source and are required; those behind it come from an
  // atlas. With "a.skel" and "a.atlas" listed, a page "a.png" gets index 2, and its failure is
  // printed without ending the download.
  const size_t listed = asset.files.size();
  // Goes by index and reads the size anew in each round, because AddAtlasPages appends to
  // asset.files and targets during the loop. An iterator or reference kept across that call could
  // be left dangling.
  for (size_t i = 0; i < asset.files.size(); ++i) {
    struct stat st {};
    // Being there is enough: performDownload gives a file its final name only after its checks. An
    // atlas fetched earlier is still read for pages, since some of them may have failed last time.
    if (::stat(targets[i].c_str(), &st) == 0) {  // fetched before
      AddAtlasPages(asset, targets, *folder, i);
      report(i, st.st_size, st.st_size, true);
      continue;
    }
    // Remember the last counts from the progress callback for the closing report. -1 means no
    // length was declared, which is also what the report carries when no data came.
    int64_t got = 0;
    int64_t announced = -1;
    Status s = Ok();
    // Pages kept in a sub-folder ("images/a.png") need that folder first.
    if (asset.files[i].find('/') != std::string::npos)
      if (Status made = MakeFolderAll(PathDir(targets[i]), 0755); !made.ok())
        s = Error::Wrap("failed to create directory", made.error());
    if (s.ok()) s = performDownload(AssetFileURL(asset.remoteRoot, asset.baseUrl, asset.files[i]), targets[i],
                               [&](int64_t bytes, int64_t total) {
                                 got = bytes;
                                 announced = total;
                                 report(i, bytes, total, false);
                               });
    if (!s.ok()) {
      // A page only the atlas names may be absent from the repository: the
      // asset still opens, showing the page as missing.
      if (i < listed) return failed(s.error());
      Say("PAGE NOT FETCHED [" + asset.id + "]: " + asset.files[i] + ": " + Describe(s.error()));
      continue;
    }
    AddAtlasPages(asset, targets, *folder, i);
    report(i, got, announced, true);
  }
  return Ok();
}

// Adds the page images an atlas names to the files still to fetch. It appends to asset.files and
// targets together, since both are read with the same index. An atlas that cannot be read simply
// adds nothing.
void RemoteHandler::AddAtlasPages(RemoteAsset& asset, std::vector<std::string>& targets, const std::string& folder,
                                  size_t index) {
  const std::string& name = asset.files[index];
  if (!EndsWith(AsciiLower(name), ".atlas")) return;
  Result<std::string> text = ReadRegularFile(targets[index], kMaxAtlasReadBytes);
  if (!text.ok()) return;
  // A copy taken before the loop: push_back may move the strings of asset.files, after which name
  // must not be used. For "spine/a.atlas" the page "a.png" becomes "spine/a.png".
  const std::string atlasDir = PathDir(name);
  for (const std::string& page : PageNamesInAtlasText(*text)) {
    // Pages lie beside the atlas; one that would leave the asset's folder is refused.
    const std::string relative = atlasDir == "." ? page : atlasDir + "/" + page;
    auto target = AssetFilePath(folder, relative);
    if (!target.ok()) {
      Say("PAGE REFUSED [" + asset.id + "]: " + Describe(target.error()));
      continue;
    }
    // Pages the source lists itself, or that were added before, are not queued twice.
    if (std::find(asset.files.begin(), asset.files.end(), relative) != asset.files.end()) continue;
    asset.files.push_back(relative);
    targets.push_back(std::move(*target));
  }
}

// Streams one file to a part file and renames it to target only when it is complete and looks
// right. The two callbacks cannot return an error themselves, so they record what went wrong in
// the variables below, and the code after GetStream turns that into one.
Status RemoteHandler::performDownload(const std::string& rawUrl, const std::string& target,
                                      const std::function<void(int64_t bytes, int64_t total)>& progress) {
  const std::string url = convertToJsDelivr(rawUrl);
  if (Status st = CheckRequestURL(url); !st.ok()) return st;
  const std::string name = PathBase(target);

  std::optional<ReplacingWriter> out;
  std::optional<Error> writeError;
  long status = 0;
  bool responded = false;
  bool tooLarge = false;
  int64_t declared = -1;
  const int64_t limit = downloadLimit_;
  HttpStreamHandler handler;
  handler.onResponse = [&](long code, int64_t length) {
    responded = true;
    status = code;
    declared = length;
    if (code != 200) return;
    // A declared length over the limit is refused before a file is opened; onData then finds out
    // empty and stops the transfer.
    if (length > limit) {
      tooLarge = true;
      return;
    }
    // A part file of its own beside the target: a broken transfer never
    // leaves a file the next download takes for complete, and two transfers
    // never write into one file.
    auto opened = ReplacingWriter::Open(target, 0644, ".part");
    if (opened.ok()) out.emplace(std::move(*opened));
    else writeError = opened.error();
  };
  handler.onData = [&](std::string_view piece) {
    if (status != 200) return true;  // an error page: read and dropped
    if (!out) return false;
    // Tested before writing, so the part file never grows past the limit even when no length was
    // declared: with a limit of 100 and 90 bytes written, a piece of 20 is refused whole.
    if (static_cast<int64_t>(out->written() + piece.size()) > limit) {
      tooLarge = true;
      return false;
    }
    if (Status st = out->Write(piece); !st.ok()) {
      writeError = st.error();
      return false;
    }
    if (progress) progress(static_cast<int64_t>(out->written()), declared);
    return true;
  };
  Result<long> done = client_->GetStream(url, handler, {{"User-Agent", kDownloadUserAgent}});

  // The specific causes come before done, because a transfer stopped by onData ends as a failed
  // one as well, and its general error would hide the reason.
  if (!responded) return Error::Wrap("cdn connection failed", done.ok() ? Error("no response") : done.error());
  if (status != 200) return Error("cdn error " + std::to_string(status) + ": check if repo is public");
  if (tooLarge)
    return Error("download of " + name + " refused: larger than the limit of " + LimitWords(static_cast<uint64_t>(limit)));
  if (writeError) return *writeError;
  if (!done.ok()) return done.error();  // the body broke off part-way
  if (!out) {  // an empty body never opened the file
    auto opened = ReplacingWriter::Open(target, 0644, ".part");
    if (!opened.ok()) return opened.error();
    out.emplace(std::move(*opened));
  }
  const int64_t received = static_cast<int64_t>(out->written());
  // A declared length of -1 means unknown and cannot be compared; the check after Finish is then
  // told so and also looks for the end of a PNG.
  if (declared >= 0 && received != declared)
    return Error("download of " + name + " cut short: " + std::to_string(received) + " of " +
                 std::to_string(declared) + " bytes");
  // Finish, check and Commit must stay in this order: the check reads the written file back from
  // its temporary path, and only Commit lets it appear as target.
  if (Status st = out->Finish(); !st.ok()) return st;
  // An error page answered with 200, or a body cut short with no length
  // to tell, must not stay in the cache as if it were the file.
  if (Status st = CheckDownloadedFile(out->tempPath(), name, declared >= 0); !st.ok()) return st;
  return out->Commit();
}

// Rewrites a raw GitHub address for the CDN: the path "/own/repo/main/a/b.png" on the raw host
// becomes "/gh/own/repo@main/a/b.png" there. Addresses that do not name the raw host are returned
// unchanged.
std::string RemoteHandler::convertToJsDelivr(const std::string& url) const {
  const std::string raw = hosts_.rawName();
  if (!Contains(url, raw)) return url;
  std::string rest = url;
  const std::string prefix = hosts_.githubRaw + "/";
  if (rest.rfind(prefix, 0) == 0) rest = rest.substr(prefix.size());
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = rest.find('/', start);
    parts.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Owner, repository and branch are all needed for the CDN form; with fewer parts the address
  // stays as it was.
  if (parts.size() < 3) return url;
  std::string path;
  for (size_t i = 3; i < parts.size(); ++i) {
    if (i > 3) path += "/";
    path += parts[i];
  }
  return hosts_.cdn + "/gh/" + parts[0] + "/" + parts[1] + "@" + parts[2] + "/" + path;
}

Result<SpineMetadata> RemoteHandler::FinalizeAsset(std::string sourceName, std::string id) {
  Result<SpineMetadata> m = finalizeAsset(sourceName, id);
  if (!m.ok()) Log("error", "Downloaded asset " + id + " could not be opened: " + m.error().message());
  return m;
}

// Reads a downloaded asset back from its cache folder. Only files directly in that folder are
// grouped, not those in sub-folders, and the first group is taken as the asset.
Result<SpineMetadata> RemoteHandler::finalizeAsset(const std::string& sourceName, const std::string& id) {
  auto cache = GetCachePath();
  if (!cache.ok()) return cache.error();
  auto folder = AssetFolderPath(*cache, sourceName, id);
  if (!folder.ok()) return folder.error();
  std::vector<FolderEntry> entries;
  if (!ReadFolderEntries(*folder, entries)) {
    // A missing folder is reported with the common "does not exist" text, apart from one that is
    // there but cannot be read.
    if (PathDoesNotExist(*folder)) return Error::Wrap("open " + *folder, Error(kFileDoesNotExist));
    return Error("open " + *folder + ": cannot read folder");
  }
  std::vector<std::string> paths;
  for (const auto& e : entries)
    if (!e.isFolder) paths.push_back(JoinPath(*folder, e.name));
  std::vector<SpineMetadata> assets = GroupFilesIntoAssets(paths);
  if (assets.empty()) return Error("no valid spine assets found in cache");
  SpineMetadata m = std::move(assets.front());
  // The names given by the caller replace those found by grouping, because sourceName and id
  // together lead back to this cache folder, for instance in RemoveAssetCache.
  m.isRemote = true;
  m.sourceName = sourceName;
  m.id = id;
  return m;
}

Status RemoteHandler::RemoveAssetCache(std::string sourceName, std::string id) {
  auto cache = GetCachePath();
  if (!cache.ok()) return cache.error();
  // Serves only the log line for refused names; the removal below uses the path AssetFolderPath
  // has approved.
  const std::string joined = JoinPath(JoinPath(*cache, sourceName), id);
  Context* ctx = context();
  auto folder = AssetFolderPath(*cache, sourceName, id);
  if (!folder.ok()) {
    if (ctx) ctx->Log("error", "Invalid paths provided: " + joined);
    return Error("invalid paths provided");
  }
  if (ctx) ctx->Log("info", "Removing Downloaded Asset: " + *folder);
  std::error_code ec;
  // A folder that is already gone is no error for remove_all, so removing an asset twice succeeds.
  std::filesystem::remove_all(*folder, ec);
  if (ec) return Error("remove " + *folder + ": " + ec.message());
  return Ok();
}

// Works through the shared start of the keys: each DiscoveryCacheKey for this address and these
// folders begins with their CacheKey, so the metadata URL and mapping rules need not be known
// here.
void RemoteHandler::RefreshSource(std::string baseUrl, std::vector<std::string> folderPaths) {
  // Every variant of the source's scan goes; the stored answers stay, so the
  // next scan asks "changed since?" and a 304 costs no download.
  storage_->DeleteCaches(CacheKey(baseUrl, folderPaths));
}

// Empties the download cache by removing the whole folder and creating it again. Discovery results
// and stored answers lie elsewhere and stay.
Status RemoteHandler::ClearAllCache() {
  auto cache = GetCachePath();
  if (!cache.ok()) return cache.error();
  std::error_code ec;
  std::filesystem::remove_all(*cache, ec);
  if (ec) return Error("remove " + *cache + ": " + ec.message());
  return MakeFolderAll(*cache, 0755);
}

Result<std::string> RemoteHandler::GetCacheSize() {
  auto cache = GetCachePath();
  const std::string root = cache.ok() ? *cache : std::string();
  namespace fs = std::filesystem;
  uint64_t total = 0;
  std::error_code ec;
  // When the cache path could not be found, root is empty and opening it fails, so that case is
  // reported by the same error as an unreadable folder.
  fs::recursive_directory_iterator it(root.empty() ? fs::path() : fs::path(root), ec);
  if (ec) return Error("walk " + root + ": " + ec.message());
  // A failed increment sets ec and moves the iterator to the end, so the loop may stop without
  // reaching its own test; the check after the loop reports the error in either case.
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    // lstat does not follow links, so a link counts with its own small size and not with that of
    // the file it points to.
    if (::lstat(it->path().c_str(), &st) != 0) {
      ec = std::error_code(errno, std::generic_category());
      break;
    }
    if (!S_ISDIR(st.st_mode)) total += static_cast<uint64_t>(st.st_size);
  }
  if (ec) return Error("walk " + root + ": " + ec.message());
  return Megabytes(total);
}

// Answers true only for status 200. An API address is turned into the repository's web page first:
// "/repos/own/repo/git/trees/main" on the API host becomes "/own/repo" on the web host. No token
// is sent, so a private repository does not count as reachable.
bool RemoteHandler::CheckSourceHealth(std::string url) {
  const std::string api = hosts_.apiName() + "/repos/";
  if (auto at = url.find(api); at != std::string::npos) {
    url.replace(at, api.size(), hosts_.webName() + "/");
    if (auto cut = url.find("/git/trees/"); cut != std::string::npos) url.resize(cut);
  }
  if (Status st = CheckRequestURL(url); !st.ok()) {
    Say("[HealthCheck] Error pinging " + url + ": " + Describe(st.error()));
    return false;
  }
  HttpClient client(kHealthCheckTimeout);
  long status = 0;
  bool responded = false;
  HttpStreamHandler handler;
  handler.onResponse = [&](long code, int64_t) {
    responded = true;
    status = code;
  };
  // Stopping at the first piece of body can make the transfer itself end as failed, which is why
  // responded and not done decides below whether the server answered.
  handler.onData = [](std::string_view) { return false; };  // the body is not needed
  Result<long> done = client.GetStream(url, handler, {{"User-Agent", kHealthUserAgent}});
  if (!responded) {
    Say("[HealthCheck] Error pinging " + url + ": " + (done.ok() ? std::string("no response") : Describe(done.error())));
    return false;
  }
  Say("[HealthCheck] URL: " + url + " | Status: " + std::to_string(status));
  return status == 200;
}

// ---- GitHub tokens ----

namespace {

Status CheckScope(const std::string& scope) {
  if (scope.empty() || scope.size() > 200) return Error("a token belongs to \"global\" or a source's id");
  return Ok();
}

}  // namespace

Status RemoteHandler::SetGitHubToken(std::string scope, std::string token) {
  if (Status st = CheckScope(scope); !st.ok()) return st;
  // Pasted tokens often bring a blank or a line break along.
  size_t b = token.find_first_not_of(" \t\r\n"), e = token.find_last_not_of(" \t\r\n");
  // Only the ends are trimmed: " abc\n" becomes "abc", and a text of nothing but blanks becomes
  // empty and is refused next.
  token = b == std::string::npos ? std::string() : token.substr(b, e - b + 1);
  if (token.empty()) return Error("the token was not stored: it is empty");
  if (token.size() > 1024) return Error("the token was not stored: it is longer than any GitHub token");
  // The token becomes part of a header line, where a line break inside it would end the header
  // early.
  for (char c : token)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return Error("the token was not stored: it holds blanks or control characters");
  // Stored first and cached second, so a failing store leaves the token in use as it was.
  if (Status st = tokens_.Store(scope, token); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(tokenMu_);
  tokenCache_[scope] = token;
  return Ok();
}

Status RemoteHandler::ClearGitHubToken(std::string scope) {
  if (Status st = CheckScope(scope); !st.ok()) return st;
  if (Status st = tokens_.Clear(scope); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(tokenMu_);
  // Dropping the entry makes the next TokenFor ask the store again. The announced message goes
  // too, so that a limit met with a later token of this scope is announced even if the words are
  // the same.
  tokenCache_.erase(scope);
  announced_.erase("token:" + scope);
  return Ok();
}

Json RemoteHandler::GetGitHubStatus(std::string sourceId) {
  // Asked afresh: a token set by another instance or removed in the keyring shows.
  std::string storeError;
  // Looks a scope up in the store and refreshes the cache with the answer, so following requests
  // use what was just found. If the store fails, the cached token stays and the error text is kept
  // for the page.
  auto has = [&](const std::string& scope) {
    if (scope.empty()) return false;
    auto found = tokens_.Lookup(scope);
    if (!found.ok()) {
      storeError = found.error().message();
      return false;
    }
    std::lock_guard<std::mutex> lock(tokenMu_);
    tokenCache_[scope] = *found;
    return !found->empty();
  };
  const bool global = has(kGlobalTokenScope);
  const bool own = sourceId != kGlobalTokenScope && has(sourceId);
  // Chooses the caller in the same order as TokenFor and spells the key as FetchDocument does;
  // otherwise the limits shown would belong to a different count than the one requests use.
  const std::string key = own ? "token:" + sourceId : global ? std::string("token:") + kGlobalTokenScope : "";
  Json status = limits_.Describe(key, NowSeconds());
  status["globalToken"] = global;
  status["sourceToken"] = own;
  status["secretStore"] = storeError.empty();
  status["secretStoreError"] = storeError;
  return status;
}

// ---- bridge ----

void RemoteHandler::Bind(Bridge& bridge) {
  // The page calls these methods by their full names, so the strings must match what it uses.
  // GetRemotes and FetchRemoteAssets are bound to their ForPage forms, which return JSON. Startup
  // has nothing to do here and just answers null.
  bridge.BindRaw("remote.RemoteHandler.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
  bridge.Bind("remote.RemoteHandler.GetRemotes", this, &RemoteHandler::GetRemotesForPage);
  bridge.Bind("remote.RemoteHandler.SaveRemote", this, &RemoteHandler::SaveRemote);
  bridge.Bind("remote.RemoteHandler.DeleteRemote", this, &RemoteHandler::DeleteRemote);
  bridge.Bind("remote.RemoteHandler.CheckSourceHealth", this, &RemoteHandler::CheckSourceHealth);
  bridge.Bind("remote.RemoteHandler.FetchRemoteAssets", this, &RemoteHandler::FetchRemoteAssetsForPage);
  bridge.Bind("remote.RemoteHandler.RefreshSource", this, &RemoteHandler::RefreshSource);
  bridge.Bind("remote.RemoteHandler.DownloadRemoteAsset", this, &RemoteHandler::DownloadRemoteAsset);
  bridge.Bind("remote.RemoteHandler.FinalizeAsset", this, &RemoteHandler::FinalizeAsset);
  bridge.Bind("remote.RemoteHandler.RemoveAssetCache", this, &RemoteHandler::RemoveAssetCache);
  bridge.Bind("remote.RemoteHandler.GetCachePath", this, &RemoteHandler::GetCachePath);
  bridge.Bind("remote.RemoteHandler.GetCacheFolder", this, &RemoteHandler::GetCacheFolder);
  bridge.Bind("remote.RemoteHandler.GetCacheSize", this, &RemoteHandler::GetCacheSize);
  bridge.Bind("remote.RemoteHandler.ClearAllCache", this, &RemoteHandler::ClearAllCache);
  bridge.Bind("remote.RemoteHandler.GetServiceHosts", this, &RemoteHandler::GetServiceHosts);
  bridge.Bind("remote.RemoteHandler.SetGitHubToken", this, &RemoteHandler::SetGitHubToken);
  bridge.Bind("remote.RemoteHandler.ClearGitHubToken", this, &RemoteHandler::ClearGitHubToken);
  bridge.Bind("remote.RemoteHandler.GetGitHubStatus", this, &RemoteHandler::GetGitHubStatus);
}

}  // namespace orvane
