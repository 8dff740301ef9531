// In-memory streams and helpers shared by the cipher core's tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kry/engine/cipher.h"

namespace kry::fixtures {

// Reads from a byte vector; fails once the bytes run out.
class memory_reader : public byte_reader {
  public:
    explicit memory_reader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool read(std::uint8_t* dst, std::size_t n) override {
        if (bytes_.size() - pos_ < n) return false;
        std::memcpy(dst, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Collects what is written; refuses any write that would pass `capacity` bytes.
class memory_writer : public byte_writer {
  public:
    explicit memory_writer(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
    bool write(const void* src, std::size_t n) override {
        if (capacity_ - bytes.size() < n) return false;
        const auto* p = static_cast<const std::uint8_t*>(src);
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }

    std::vector<std::uint8_t> bytes;

  private:
    std::size_t capacity_;
};

// Records the progress calls as text, e.g. "b0:1:0 ... end:23:17".
class recording_progress : public progress_sink {
  public:
    void block_start(int block, std::uint32_t byte_counter, std::uint32_t ibc) override {
        char line[48];
        std::snprintf(line, sizeof line, "b%d:%u:%u ", block, static_cast<unsigned>(byte_counter),
                      static_cast<unsigned>(ibc));
        calls += line;
    }
    void run_end(std::uint32_t bytes_done, std::uint32_t ibc) override {
        char line[48];
        std::snprintf(line, sizeof line, "end:%u:%u", static_cast<unsigned>(bytes_done),
                      static_cast<unsigned>(ibc));
        calls += line;
    }
    std::string calls;
};

// Cipher values of a cipher text without its name field, as the run writes them.
inline std::vector<std::uint16_t> values_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint16_t> v;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        v.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    return v;
}

// Seeded random keys and plaintexts for the property tests. start() takes the seed from
// KRY_TEST_SEED when it is set (to replay a failure), else a random one, and prints it.
class seeded_keys {
  public:
    void start() {
        if (const char* s = std::getenv("KRY_TEST_SEED"))
            seed_ = std::strtoull(s, nullptr, 10);
        else
            seed_ = std::random_device{}() * 0x100000001ull ^ std::random_device{}();
        std::printf("KRY_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed_));
        rng_.seed(seed_);
    }
    std::uint64_t seed() const { return seed_; }
    std::mt19937_64& rng() { return rng_; }

    std::uint32_t uniform(std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng_);
    }

    // Divisors far below 429496730, so every digit is a true decimal digit.
    key ordinary_key() {
        key k{};
        for (auto& r : k) {
            r.Real_numerator = uniform(0, UINT32_MAX);
            r.Real_divisor = uniform(1, 10'000'000);
            r.IF_numerator = uniform(0, UINT32_MAX);
            r.IF_divisor = uniform(1, 10'000'000);
            r.SABV = static_cast<std::uint8_t>(uniform(0, 255));
            r.select_digit = static_cast<std::uint8_t>(uniform(0, 9));
        }
        return k;
    }

    // Divisors near 2^32 (remainders wrap, fed divisors wrap to small values and give
    // digits above 9), anywhere in 32 bits, or tiny; select digits of 0 and above 9.
    key wild_key() {
        key k{};
        auto divisor = [&] {
            switch (uniform(0, 2)) {
                case 0:
                    return 0u - uniform(1, 200'000);
                case 1:
                    return uniform(1, UINT32_MAX);
                default:
                    return uniform(1, 20);
            }
        };
        for (auto& r : k) {
            r.Real_numerator = uniform(0, UINT32_MAX);
            r.Real_divisor = divisor();
            r.IF_numerator = uniform(0, UINT32_MAX);
            r.IF_divisor = divisor();
            r.SABV = static_cast<std::uint8_t>(uniform(0, 255));
            const std::uint8_t selects[] = {0, 9, 10, 200};
            r.select_digit =
                uniform(0, 1) ? static_cast<std::uint8_t>(uniform(0, 9)) : selects[uniform(0, 3)];
        }
        return k;
    }

    std::vector<std::uint8_t> plaintext(std::size_t length) {
        std::vector<std::uint8_t> p(length);
        for (auto& b : p) b = static_cast<std::uint8_t>(uniform(0, 255));
        return p;
    }

  private:
    std::uint64_t seed_ = 0;
    std::mt19937_64 rng_;
};

}  // namespace kry::fixtures
