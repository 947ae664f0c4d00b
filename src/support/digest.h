// Digests of bytes as lowercase hexadecimal text (OpenSSL underneath).
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

// Lowercase hexadecimal digits of the bytes.
std::string HexOf(const unsigned char* bytes, size_t size);

// SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  void Update(std::string_view data);
  // The digest of everything fed; call once.
  std::string HexDigest();

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

}  // namespace orvane
