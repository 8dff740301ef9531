// The operating system's cryptographic random bytes, for key material.
#pragma once

#include <cstddef>

namespace platform {

// Fills n bytes from the system's cryptographic source, never a seeded generator; false
// when it failed (errno set).
bool random_bytes(unsigned char* dst, std::size_t n);

}  // namespace platform
