/*
 * Turns count random bytes into twice as many hex digits, high half first, so 0xA7 becomes "a7".
 */
#include "support/random_hex.h"

#include <openssl/rand.h>

#include <random>
#include <vector>

namespace orvane {

std::string RandomHex(size_t count) {
  std::vector<unsigned char> bytes(count);
  // RAND_bytes reports success as 1; otherwise std::random_device fills every byte.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

}  // namespace orvane
