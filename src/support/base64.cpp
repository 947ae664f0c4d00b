/*
 * Converts between bytes and base64 text. Decoding is done by hand so that malformed text is
 * refused as a whole, while encoding is left to OpenSSL.
 */
#include "support/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace orvane {

std::optional<std::string> DecodeBase64(const std::string& text) {
  // Built once, on first use; -1 marks characters outside the alphabet, '=' included.
  static const std::array<int, 256> kValue = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(digits[i])] = i;
    return v;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool final = i + 4 == text.size();
    int pad = 0;
    uint32_t n = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the final group: "TWE=" gives n = 0x4D6100
      // with pad 1, so only 0x4D and 0x61 ("Ma") are kept.
      if (c == '=' && final && k >= 2) {
        ++pad;
        n <<= 6;
        continue;
      }
      const int v = kValue[static_cast<unsigned char>(c)];
      if (v < 0 || pad > 0) return std::nullopt;
      n = (n << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

std::string EncodeBase64(const std::string& bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 4 input bytes need 9 here,
  // cut back to 8 below.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

}  // namespace orvane
