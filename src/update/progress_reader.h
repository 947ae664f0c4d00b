// Counts the bytes of a download as they are read and tells the page about
// every new whole percent through "update_progress". Without an announced
// length nothing is sent: there is no percentage to tell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/context.h"

namespace orvane {

inline constexpr const char* kUpdateProgressEvent = "update_progress";

class ProgressReader {
 public:
  // total: the announced length in bytes, 0 or less when none was announced.
  // ctx may be null (no shell yet): then nothing is sent.
  ProgressReader(int64_t total, Context* ctx) : total_(total), ctx_(ctx) {}

  // Records a read of n bytes; sends the new percentage when it went up.
  void Read(size_t n);

  int64_t total() const { return total_; }
  int64_t current() const { return current_; }

 private:
  int Percent(int64_t bytes) const;

  int64_t total_;
  int64_t current_ = 0;
  Context* ctx_;
};

}  // namespace orvane
