// Standard base64 for bytes that cross the bridge as text.
#pragma once

#include <optional>
#include <string>

namespace orvane {

// Strict standard base64 (padding required where due); nothing on error.
std::optional<std::string> DecodeBase64(const std::string& text);

// Standard base64 with padding.
std::string EncodeBase64(const std::string& bytes);

}  // namespace orvane
