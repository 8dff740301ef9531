#include "kry/front/wipe.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "kry/front/tone.h"

namespace kry {
namespace {

// Each pass goes out in blocks of this size: one write call per byte, as it once was,
// takes minutes for a large file.
constexpr std::size_t wipe_block = 1 << 20;

}  // namespace

wipe_outcome wipe_file(wipe_writer& out, std::uint64_t length) {
    std::vector<std::uint8_t> block(
        static_cast<std::size_t>(length < wipe_block ? length : wipe_block));
    for (int pass = 0; pass < static_cast<int>(wipe_pattern.size()); ++pass) {
        // The beeps grow shorter pass by pass: 45, 41, ..., 9.
        tone(1057, static_cast<std::int16_t>(45 - 4 * pass));
        std::fill(block.begin(), block.end(), wipe_pattern[static_cast<std::size_t>(pass)]);
        for (std::uint64_t done = 0; done < length;) {
            const std::size_t n = static_cast<std::size_t>(
                length - done < block.size() ? length - done : block.size());
            errno = 0;
            if (!out.write_at(done, block.data(), n)) return {false, pass, errno};
            done += n;
        }
        // A pass that stayed in a cache could be dropped for the next one: only the
        // last pattern would ever reach the disk.
        errno = 0;
        if (!out.sync()) return {false, pass, errno};
    }
    return {};
}

bool file_wipe_writer::write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
    return file_.write_at(offset, data, n);
}

bool file_wipe_writer::sync() {
    return file_.sync();
}

}  // namespace kry
