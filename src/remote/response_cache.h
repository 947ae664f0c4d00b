// The last answer of each discovery request (git-trees, contents listing,
// manifest, character metadata) with its validators, so the next request can
// ask "changed since?" (If-None-Match / If-Modified-Since). A 304 then costs no
// download and, on GitHub, no request of the hourly limit. One CBOR file per
// URL in a folder of its own beside the discovery cache; no credential is ever
// part of it.
#pragma once

#include <optional>
#include <string>

#include "support/http_client.h"

namespace orvane {

struct StoredResponse {
  std::string url;
  std::string etag;
  std::string lastModified;
  std::string body;
};

class ResponseCache {
 public:
  explicit ResponseCache(std::string folder) : folder_(std::move(folder)) {}

  // The stored answer for url; none when missing, unreadable or of another URL.
  std::optional<StoredResponse> Load(const std::string& url) const;
  // Keeps a 200 answer that carries a validator; others are not kept.
  void Save(const std::string& url, const HttpReply& reply) const;

  // The headers that make a request conditional on the stored answer.
  static void AddConditions(const StoredResponse& stored, HttpHeaders& headers);

 private:
  std::string FileFor(const std::string& url) const;
  std::string folder_;
};

}  // namespace orvane
