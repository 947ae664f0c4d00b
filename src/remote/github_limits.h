// What GitHub's API tells about its request limits, read from every answer
// (X-RateLimit-Limit, -Remaining, -Reset and Retry-After), so that a used-up
// limit stops the next requests with words the user can act on instead of
// letting each fail on its own with a bare status.
//
// Limits are counted per caller: the address without a token, each token
// apart. The key names the caller ("" for the address, anything else for a
// token) and never holds the token itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "support/json.h"

namespace orvane {

// A pause this long or shorter is waited out; a longer one stops the request.
inline constexpr int64_t kShortLimitWaitSeconds = 10;

struct GitHubLimitState {
  int64_t limit = -1;       // requests per hour; -1 while unknown
  int64_t remaining = -1;   // -1 while unknown
  int64_t reset = 0;        // when the hour's count starts anew, seconds since 1970
  int64_t retryUntil = 0;   // no request before this (Retry-After), seconds since 1970
  bool withToken = false;
};

class GitHubLimits {
 public:
  enum class Verdict { Go, Wait, Stop };
  struct Gate {
    Verdict verdict = Verdict::Go;
    int64_t waitSeconds = 0;  // for Wait
    std::string message;      // for Stop
  };

  // Reads the limit headers of one answer (header names in lower case).
  // Answers true when this answer says the caller is limited now (a 403 or
  // 429 with nothing remaining or with Retry-After).
  bool Note(const std::string& key, bool withToken, long status, const std::map<std::string, std::string>& headers,
            int64_t now);

  // Whether a request may go now, must wait a little, or must not go.
  Gate Before(const std::string& key, int64_t now) const;

  // The words for a limited caller, or "" when it is not limited.
  std::string LimitMessage(const std::string& key, int64_t now) const;

  // The state for the page: {limited, message, remaining, limit, reset}.
  Json Describe(const std::string& key, int64_t now) const;

 private:
  static std::string Message(const GitHubLimitState& s, int64_t now);

  mutable std::mutex mu_;
  std::map<std::string, GitHubLimitState> byKey_;
};

// "14:05": the local clock time of a moment given in seconds since 1970.
std::string LocalClockTime(int64_t epochSeconds);

// Seconds since 1970 now.
int64_t NowSeconds();

}  // namespace orvane
