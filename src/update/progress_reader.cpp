/*
 * Adds up the bytes read and sends an event when the whole percent rises.
 */
#include "update/progress_reader.h"

namespace orvane {

int ProgressReader::Percent(int64_t bytes) const {
  return static_cast<int>(static_cast<double>(bytes) / static_cast<double>(total_) * 100.0);
}

void ProgressReader::Read(size_t n) {
  if (n == 0) return;
  int64_t before = current_;
  current_ += static_cast<int64_t>(n);
  if (total_ <= 0 || !ctx_) return;
  // Of 200 bytes, reaching 2 sends 1; reaching 3 sends nothing.
  int oldPercent = Percent(before);
  int newPercent = Percent(current_);
  if (newPercent > oldPercent) ctx_->EmitEvent(kUpdateProgressEvent, Json::array({newPercent}));
}

}  // namespace orvane
