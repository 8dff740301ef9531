// DIGITS.RF, the digit feed: read one byte at a time through a fixed buffer, so a run
// holds the same memory for a feed of ten digits or of four billion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace zema_s {

class feed_file {
  public:
    feed_file() = default;
    ~feed_file();
    feed_file(const feed_file&) = delete;
    feed_file& operator=(const feed_file&) = delete;

    enum class opened { ok, failed, not_regular };
    // Opens name for binary reading: failed (errno set) when it cannot be; not_regular,
    // at once, for a pipe or a device, which could keep a run waiting or reading for
    // ever.
    opened open(const std::string& name);
    void close();
    // The file's size in bytes now, or nothing when it cannot be told.
    std::optional<std::uint64_t> size() const;

    // The next byte, or -1 at the end of the file or after a read error.
    int next() {
        if (at_ == end_ && !refill()) return -1;
        return buffer_[at_++];
    }

  private:
    bool refill();

    platform::file file_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::array<unsigned char, 1 << 16> buffer_{};
};

}  // namespace zema_s
