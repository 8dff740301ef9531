// Overwriting the consumed plaintext before it is deleted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace kry {

// The byte of each of the ten passes, in order; after the last one every byte is 0xFF.
inline constexpr std::array<std::uint8_t, 10> wipe_pattern = {0xCE, 0x7F, 0x60, 0x75, 0x80,
                                                              0xB7, 0x1F, 0x40, 0x13, 0xFF};

// Where the passes go: the file being wiped, or a test's record of it.
class wipe_writer {
  public:
    virtual ~wipe_writer() = default;
    // Writes n bytes at offset; false when not all of them could be written.
    virtual bool write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) = 0;
    // Makes everything written so far reach the disk; false when it could not.
    virtual bool sync() = 0;
};

struct wipe_outcome {
    bool ok = true;
    int pass = 0;   // the pass that failed (when not ok)
    int error = 0;  // its errno
};

// Overwrites length bytes ten times with the pattern, a tone before each pass, each
// pass written in large blocks and synced before the next begins. Stops at the first
// write or sync that fails.
wipe_outcome wipe_file(wipe_writer& out, std::uint64_t length);

// Writes to an open file in place and syncs it.
class file_wipe_writer : public wipe_writer {
  public:
    explicit file_wipe_writer(platform::file& f) : file_(f) {}
    bool write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override;
    bool sync() override;

  private:
    platform::file& file_;
};

}  // namespace kry
