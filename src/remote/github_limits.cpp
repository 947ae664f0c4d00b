/*
 * Keeps the last known request limits of each caller and turns them into a decision and a message.
 * Note feeds the state from the headers of an answer; Before, LimitMessage and Describe read it,
 * judging it against the time the caller passes in. All four take mu_, and the wording comes from
 * the shared Message. Times are whole seconds since 1970.
 */
#include "remote/github_limits.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace orvane {

namespace {

// A whole decimal number, or nullopt-like false.
bool ReadNumber(const std::map<std::string, std::string>& headers, const char* name, int64_t& out) {
  // A missing, empty or partly numeric value such as "12abc" answers false and leaves out
  // untouched, so Note keeps the number it knew before.
  auto it = headers.find(name);
  if (it == headers.end() || it->second.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(it->second.c_str(), &end, 10);
  if (!end || *end != '\0') return false;
  out = static_cast<int64_t>(v);
  return true;
}

// Retry-After holds seconds or an HTTP date.
bool ReadRetryAfter(const std::map<std::string, std::string>& headers, int64_t now, int64_t& until) {
  int64_t seconds = 0;
  if (ReadNumber(headers, "retry-after", seconds)) {
    // Seconds count from now, with negative ones taken as 0; the date form below is already an
    // absolute time.
    until = now + std::max<int64_t>(seconds, 0);
    return true;
  }
  auto it = headers.find("retry-after");
  if (it == headers.end()) return false;
  // curl_getdate answers -1 for text it cannot read as a date.
  time_t when = curl_getdate(it->second.c_str(), nullptr);
  if (when < 0) return false;
  until = static_cast<int64_t>(when);
  return true;
}

std::string FormatLocal(int64_t epochSeconds, const char* format) {
  time_t t = static_cast<time_t>(epochSeconds);
  struct tm local {};
  localtime_r(&t, &local);
  char buf[32];
  if (std::strftime(buf, sizeof buf, format, &local) == 0) return "";
  return buf;
}

}  // namespace

std::string LocalClockTime(int64_t epochSeconds) { return FormatLocal(epochSeconds, "%H:%M"); }

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool GitHubLimits::Note(const std::string& key, bool withToken, long status,
                        const std::map<std::string, std::string>& headers, int64_t now) {
  std::lock_guard<std::mutex> lock(mu_);
  // Creates the entry on a caller's first answer, with the limits unknown (-1) until headers fill
  // them in.
  GitHubLimitState& s = byKey_[key];
  s.withToken = withToken;
  int64_t v = 0;
  if (ReadNumber(headers, "x-ratelimit-limit", v)) s.limit = v;
  if (ReadNumber(headers, "x-ratelimit-remaining", v)) s.remaining = v;
  if (ReadNumber(headers, "x-ratelimit-reset", v)) s.reset = v;
  const bool refused = status == 403 || status == 429;
  // An answer other than 403 or 429 shows that requests get through again, so an earlier pause is
  // dropped.
  if (!refused) {
    s.retryUntil = 0;
    return false;
  }
  int64_t until = 0;
  const bool retry = ReadRetryAfter(headers, now, until);
  if (retry) s.retryUntil = until;
  // A 429 that names no pause still asks to slow down: a minute, as GitHub advises.
  else if (status == 429 && s.remaining != 0) s.retryUntil = now + 60;
  // A plain 403 for lack of access, with requests remaining and no pause set, answers false and is
  // left to the caller as an ordinary status.
  return (s.remaining == 0 && s.reset > now) || s.retryUntil > now;
}

GitHubLimits::Gate GitHubLimits::Before(const std::string& key, int64_t now) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = byKey_.find(key);
  if (it == byKey_.end()) return {};
  const GitHubLimitState& s = it->second;
  int64_t until = 0;
  if (s.remaining == 0 && s.reset > now) until = s.reset;
  // When both the hourly limit and a pause apply, the later end counts. At now = 1000 an end of
  // 1008 gives Wait with 8 seconds, while 1011 is 11 seconds off and gives Stop.
  if (s.retryUntil > now) until = std::max(until, s.retryUntil);
  if (until <= now) return {};
  if (until - now <= kShortLimitWaitSeconds) return {Verdict::Wait, until - now, ""};
  return {Verdict::Stop, 0, Message(s, now)};
}

// Takes the state rather than a key because its callers already hold mu_, which cannot be locked
// twice by one thread. A used-up hourly limit is named before a pause.
std::string GitHubLimits::Message(const GitHubLimitState& s, int64_t now) {
  if (s.remaining == 0 && s.reset > now) {
    if (s.withToken)
      return "GitHub's hourly limit for this token is used up; it resets at " + LocalClockTime(s.reset) + ".";
    return "GitHub's hourly limit for this address is used up; it resets at " + LocalClockTime(s.reset) +
           ". Add a token in Settings to raise it.";
  }
  if (s.retryUntil > now)
    return "GitHub asks ORVANE to slow down; try again after " + FormatLocal(s.retryUntil, "%H:%M:%S") + ".";
  return "";
}

std::string GitHubLimits::LimitMessage(const std::string& key, int64_t now) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = byKey_.find(key);
  return it == byKey_.end() ? std::string() : Message(it->second, now);
}

Json GitHubLimits::Describe(const std::string& key, int64_t now) const {
  std::lock_guard<std::mutex> lock(mu_);
  // An unknown caller is described by the defaults: not limited, counts of -1. Reading through a
  // copy avoids creating an entry.
  GitHubLimitState s;
  if (auto it = byKey_.find(key); it != byKey_.end()) s = it->second;
  const std::string message = Message(s, now);
  return {{"limited", !message.empty()},
          {"message", message},
          {"remaining", s.remaining},
          {"limit", s.limit},
          {"reset", s.reset}};
}

}  // namespace orvane
