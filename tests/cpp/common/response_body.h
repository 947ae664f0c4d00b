#pragma once
// The whole body of a route's answer, whether it sits in memory or in a file span.
#include <cstdint>
#include <string>

#include "router/router.h"

namespace orvane {

inline std::string ResponseBody(const HttpResponse& r) {
  if (!r.file) return r.body;
  std::string out(r.file->length(), '\0');
  uint64_t at = 0;
  while (at < out.size()) {
    long got = r.file->Read(at, out.data() + at, out.size() - at);
    if (got <= 0) break;
    at += static_cast<uint64_t>(got);
  }
  out.resize(at);
  return out;
}

}  // namespace orvane
