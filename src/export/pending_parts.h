// Files that arrive in numbered parts over several calls (each call stays
// under the bridge's size limit), held in memory until their last part. The
// holding is bounded: a few files at once, a total of bytes, and an idle time
// after which a file whose sender went away is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/result.h"

namespace orvane {

class PendingParts {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    size_t maxFiles = 4;
    size_t maxFileBytes = size_t{1} << 30;
    size_t maxTotalBytes = size_t{1} << 30;
    std::chrono::seconds idle{120};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  PendingParts() : PendingParts(Limits{}) {}
  explicit PendingParts(Limits limits) : limits_(std::move(limits)) {}

  // Adds part `part` (0 starts the file anew) of the file `key`. Answers the
  // whole file after its last part, nothing before, or why the part was
  // refused (the file is then dropped). Errors name no path: callers prefix it.
  Result<std::optional<std::string>> Add(const std::string& key, int64_t part, std::string bytes, bool last);
  void Drop(const std::string& key);

  size_t files() const;
  size_t bytes() const;

 private:
  struct Pending {
    int64_t nextPart = 0;
    std::string bytes;
    Clock::time_point touched;
  };
  void DropIdle(Clock::time_point now);

  Limits limits_;
  mutable std::mutex mu_;
  std::map<std::string, Pending> pending_;
  size_t total_ = 0;
};

}  // namespace orvane
