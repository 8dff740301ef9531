// In-memory streams and helpers shared by the cipher core's tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

}  // namespace kry::fixtures
