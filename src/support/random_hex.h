// Unguessable names: tokens, capabilities, ids of work in progress.
#pragma once

#include <cstddef>
#include <string>

namespace orvane {

// `bytes` random bytes from the system's generator as lower-case hex.
std::string RandomHex(size_t bytes);

}  // namespace orvane
