// Uniform random numbers for key material.
#pragma once

#include <cstddef>
#include <cstdint>

namespace forgel {

// A source of random bytes.
class random_source {
  public:
    virtual ~random_source() = default;
    // Fills n bytes; false when the source failed (errno set).
    virtual bool fill(void* dst, std::size_t n) = 0;
};

// The operating system's cryptographic random source (platform::random_bytes), never
// a seeded generator.
class system_random : public random_source {
  public:
    system_random() = default;
    ~system_random() override;
    system_random(const system_random&) = delete;
    system_random& operator=(const system_random&) = delete;
    bool fill(void* dst, std::size_t n) override;

  private:
    // Bytes fetched ahead in one call, handed out once each and wiped when done.
    unsigned char pool_[256] = {};
    std::size_t used_ = sizeof pool_;
};

// Draws out uniformly from lo to hi (both included, lo <= hi); false when the source
// failed.
bool uniform(random_source& rng, std::uint32_t lo, std::uint32_t hi, std::uint32_t& out);

}  // namespace forgel
