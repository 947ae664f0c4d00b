/*
 * Starts from the default base URLs and lets one environment variable each replace them. The
 * result can be written as JSON or shortened to the names used inside URLs.
 */
#include "remote/service_hosts.h"

#include <cstdlib>

namespace orvane {

namespace {
void Override(std::string& field, const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return;
  // A value made only of slashes ends up empty here and leaves the default in place.
  std::string url = value;
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.empty()) field = url;
}
}  // namespace

ServiceHosts ServiceHosts::FromEnvironment() {
  ServiceHosts h;
  Override(h.githubApi, kGitHubApiUrlVariable);
  Override(h.githubRaw, kGitHubRawUrlVariable);
  Override(h.githubWeb, kGitHubWebUrlVariable);
  Override(h.cdn, kCdnUrlVariable);
  return h;
}

std::string ServiceHosts::Name(const std::string& baseUrl) {
  auto pos = baseUrl.find("://");
  return pos == std::string::npos ? baseUrl : baseUrl.substr(pos + 3);
}

void to_json(Json& j, const ServiceHosts& h) {
  j = Json::object();
  j["githubApi"] = h.githubApi;
  j["githubRaw"] = h.githubRaw;
  j["githubWeb"] = h.githubWeb;
  j["cdn"] = h.cdn;
}

}  // namespace orvane
