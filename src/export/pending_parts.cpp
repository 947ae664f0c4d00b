/*
 * Collects files sent in numbered parts and hands each one back whole after its last part. Add
 * does the work under one lock: it clears idle files, checks the part's order and the limits,
 * appends, then moves the finished bytes out. total_ has to equal the summed sizes of the held
 * strings, so each erase is paired with a subtraction.
 */
#include "export/pending_parts.h"

#include <algorithm>

namespace orvane {

namespace {

// Whole gibibytes print as GiB, other sizes as MiB rounded down: 1 << 30 gives "1 GiB", one and a
// half times that gives "1536 MiB".
std::string MiB(size_t bytes) {
  return bytes >= (size_t{1} << 30) && bytes % (size_t{1} << 30) == 0 ? std::to_string(bytes >> 30) + " GiB"
                                                                        : std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

// The caller must hold mu_. A file untouched for exactly the idle time is already dropped.
void PendingParts::DropIdle(Clock::time_point now) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now - it->second.touched >= limits_.idle) {
      total_ -= it->second.bytes.size();
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

Result<std::optional<std::string>> PendingParts::Add(const std::string& key, int64_t part, std::string bytes, bool last) {
  std::lock_guard<std::mutex> lock(mu_);
  const Clock::time_point now = limits_.now();
  // Runs before the lookup below, since it may erase this very key; a late part then counts as out
  // of order.
  DropIdle(now);
  auto drop = [&](std::map<std::string, Pending>::iterator it) {
    total_ -= it->second.bytes.size();
    pending_.erase(it);
  };
  auto it = pending_.find(key);
  if (part == 0) {
    if (it != pending_.end()) drop(it);
    // A new file makes room by dropping the one left alone longest.
    if (pending_.size() >= limits_.maxFiles) {
      auto oldest = std::min_element(pending_.begin(), pending_.end(),
                                     [](const auto& a, const auto& b) { return a.second.touched < b.second.touched; });
      drop(oldest);
    }
    it = pending_.emplace(key, Pending{}).first;
  }
  if (it == pending_.end() || it->second.nextPart != part) {
    if (it != pending_.end()) drop(it);
    return Error("part " + std::to_string(part) + " out of order");
  }
  if (it->second.bytes.size() + bytes.size() > limits_.maxFileBytes) {
    drop(it);
    return Error("larger than " + MiB(limits_.maxFileBytes));
  }
  // Room is made by dropping the files left alone longest; only a file that
  // cannot fit by itself is refused.
  while (total_ + bytes.size() > limits_.maxTotalBytes && pending_.size() > 1) {
    // The file being added is skipped, and with more than one file held another is always found.
    // Erasing from a map leaves `it` valid.
    auto oldest = pending_.end();
    for (auto o = pending_.begin(); o != pending_.end(); ++o)
      if (o != it && (oldest == pending_.end() || o->second.touched < oldest->second.touched)) oldest = o;
    drop(oldest);
  }
  if (total_ + bytes.size() > limits_.maxTotalBytes) {
    drop(it);
    return Error("too much unfinished export data (limit " + MiB(limits_.maxTotalBytes) + ")");
  }
  it->second.bytes += bytes;
  total_ += bytes.size();
  it->second.nextPart++;
  it->second.touched = now;
  if (!last) return std::optional<std::string>();
  std::string whole = std::move(it->second.bytes);
  // Sized from `whole`, because the string it was moved from no longer has a dependable size.
  total_ -= whole.size();
  pending_.erase(it);
  return std::optional<std::string>(std::move(whole));
}

void PendingParts::Drop(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  total_ -= it->second.bytes.size();
  pending_.erase(it);
}

size_t PendingParts::files() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_.size();
}

size_t PendingParts::bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return total_;
}

}  // namespace orvane
