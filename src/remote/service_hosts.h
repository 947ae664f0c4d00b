// Base URLs of the outside services the remote sources talk to. Each has the
// real https host as default and an environment override holding a full base
// URL (scheme, host, port, optional path) so that tests can aim it at a
// loopback server.
#pragma once

#include <string>

#include "support/json.h"

namespace orvane {

inline constexpr const char* kGitHubApiUrlVariable = "ORVANE_GITHUB_API_URL";
inline constexpr const char* kGitHubRawUrlVariable = "ORVANE_GITHUB_RAW_URL";
inline constexpr const char* kGitHubWebUrlVariable = "ORVANE_GITHUB_WEB_URL";
inline constexpr const char* kCdnUrlVariable = "ORVANE_CDN_URL";

struct ServiceHosts {
  std::string githubApi = "https://api.github.com";
  std::string githubRaw = "https://raw.githubusercontent.com";
  std::string githubWeb = "https://github.com";
  std::string cdn = "https://cdn.jsdelivr.net";

  // Defaults overridden by the environment (a trailing "/" is dropped).
  static ServiceHosts FromEnvironment();

  // A service's name as it appears inside URLs: its base URL without the
  // scheme ("api.github.com", "127.0.0.1:8080/api").
  static std::string Name(const std::string& baseUrl);
  std::string apiName() const { return Name(githubApi); }
  std::string rawName() const { return Name(githubRaw); }
  std::string webName() const { return Name(githubWeb); }
  std::string cdnName() const { return Name(cdn); }
};

void to_json(Json& j, const ServiceHosts& h);

}  // namespace orvane
