// A small HTTP client over libcurl for the services that fetch from the web
// (update manifest and download, remote collections). One client may be used
// from many threads at once: every request gets its own transfer handle and
// the client itself is immutable after construction.
//
// Any status code is an answer: only a transfer that yields no response (DNS,
// connection, time-out, malformed URL) or breaks off while reading the body is
// an error. Redirects are followed (up to 10), for http and https only, unless
// the client is made to refuse them (a request carrying a credential must not
// hand it to wherever a redirect points; the 3xx then is the answer).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace orvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  long status = 0;
  // Response headers with lower-case names; a repeated header keeps the last value.
  std::map<std::string, std::string> headers;
  std::string body;
};

struct HttpStreamHandler {
  // Runs once, before the first body piece (or after the transfer when the
  // body is empty), with the status and the announced length in bytes, or -1
  // when the server announced none (chunked or close-delimited bodies).
  std::function<void(long status, int64_t contentLength)> onResponse;
  // Runs for every piece of the body in order; answering false aborts the
  // transfer, which then ends in an error.
  std::function<bool(std::string_view piece)> onData;
};

enum class HttpRedirects { Follow, Refuse };

// What Get keeps in memory at most: an answer that runs on past it (a broken
// or hostile server) ends the transfer with an error instead of filling memory.
inline constexpr size_t kHttpMaxBodyBytes = size_t{64} << 20;

class HttpClient {
 public:
  // timeout bounds each whole request, body included.
  explicit HttpClient(std::chrono::milliseconds timeout, std::string userAgent = "ORVANE",
                      HttpRedirects redirects = HttpRedirects::Follow, size_t maxBodyBytes = kHttpMaxBodyBytes);

  std::chrono::milliseconds timeout() const { return timeout_; }
  size_t maxBodyBytes() const { return maxBody_; }

  // GET with the whole body kept in memory (at most maxBodyBytes of it).
  Result<HttpReply> Get(const std::string& url, const HttpHeaders& headers = {}) const;

  // GET handing the body over piece by piece; answers the status code. When
  // it fails, onResponse has run if and only if a response had arrived before
  // the failure, so callers can tell "no response" from "broken body".
  Result<long> GetStream(const std::string& url, const HttpStreamHandler& handler,
                         const HttpHeaders& headers = {}) const;

 private:
  std::chrono::milliseconds timeout_;
  std::string userAgent_;
  HttpRedirects redirects_;
  size_t maxBody_;
};

}  // namespace orvane
