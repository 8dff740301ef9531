// libFuzzer target: zema-s's division with its digit feed, the feed read from a file.
//
// Input: the numerator and the denominator (four bytes each, little-endian; a run
// never starts with either 0, so such inputs are skipped), one byte choosing whether
// the feed is the rest of the input as it is or (0xFF) the rest repeated past the
// feed's read buffer, then the feed's bytes: any bytes, digits or not.
//
// The run goes as zema-s drives it: the integer part, then for every address up to the
// feed's length a quotient digit and the next feed byte, stopping where the divisor
// wraps to 0 or a quotient comes out above 9. Asserted beyond no crash and no undefined
// behaviour:
// - the feed file reads back as the bytes written, its size first, its end after them;
// - a quotient above 9 or a divisor of 0 happens only once the divisor, counted
//   without limit, has passed 2^32 - 1;
// - while neither the divisor nor ten times the remainder has passed 2^32 - 1, every
//   digit is the one that exact long division with the same feed gives;
// - the divisor is always the denominator plus the sum of the feed values, modulo 2^32;
// - the digit statistics count every digit once, sum its gaps to the distance between
//   its first and its last address and keep its largest gap.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/scratch_folder.h"
#include "zema-s/division.h"
#include "zema-s/feed.h"
#include "zema-s/statistics.h"

namespace {

constexpr std::size_t header_size = 9;
// Past the 64 KiB the feed reads at a time, so that a run goes on after a refill. Such
// a run takes a hundred times as long as a short one, so only one choice asks for it.
constexpr std::size_t long_feed = (std::size_t{1} << 16) + 17;
constexpr std::uint64_t wrap = std::uint64_t{1} << 32;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "zema_s_fuzz: %s\n", what);
    std::abort();
}

std::uint32_t load32_le(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Long division with the feed in numbers that never wrap: the digits as they would be
// with room enough.
struct exact_division {
    std::uint64_t divisor;
    std::uint64_t partial;  // ten times the remainder, feed included

    exact_division(std::uint32_t numerator, std::uint32_t denominator)
        : divisor(denominator), partial(std::uint64_t{numerator % denominator} * 10) {}
    std::uint64_t digit() const { return partial / divisor; }
    void feed(std::uint8_t dx) {
        partial = (partial % divisor + dx) * 10;
        divisor += dx;
    }
};

std::string write_feed(const std::vector<std::uint8_t>& feed) {
    const std::string name = fuzz::scratch_folder() + "/DIGITS.RF";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    require(f != nullptr, "cannot write the feed file");
    const bool written = std::fwrite(feed.data(), 1, feed.size(), f) == feed.size();
    require(std::fclose(f) == 0 && written, "cannot write the feed file");
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    const std::uint32_t top = load32_le(data);
    const std::uint32_t denominator = load32_le(data + 4);
    if (top == 0 || denominator == 0) return 0;
    std::vector<std::uint8_t> feed(data + header_size, data + size);
    if (data[8] == 0xFF && !feed.empty()) {
        const std::vector<std::uint8_t> once = feed;
        while (feed.size() < long_feed) feed.insert(feed.end(), once.begin(), once.end());
    }

    zema_s::feed_file fin;
    require(fin.open(write_feed(feed)) == zema_s::feed_file::opened::ok,
            "the feed file does not open");
    const auto length_read = fin.size();
    require(length_read && *length_read == feed.size(), "the feed's size is told wrong");
    const auto length = static_cast<std::uint32_t>(feed.size());

    zema_s::fed_division division;
    exact_division exact(top, denominator);
    zema_s::period_statistics stats;
    std::array<std::uint32_t, 10> first{}, last{}, highest{};
    std::uint32_t feed_sum = 0, digits = 0;
    // Once either number has been cut to 32 bits, the digits may part from exact ones.
    bool exact_so_far = true;
    require(division.start(top, denominator) == top / denominator, "wrong integer part");

    // As zema-s's run: address j gives a digit, then takes the next feed byte.
    std::uint32_t j = 1;
    bool stopped = false;
    for (; j < length; ++j) {
        exact_so_far = exact_so_far && exact.divisor < wrap && exact.partial < wrap;
        const std::uint32_t out = division.quotient();
        if (out > 9) {
            require(exact.divisor >= wrap, "a digit above 9 without a wrapped divisor");
            stopped = true;
            break;
        }
        if (exact_so_far) require(out == exact.digit(), "a digit differs from exact division");
        stats.record_digit(out, j);
        ++digits;
        if (first[out] == 0) first[out] = j;
        if (last[out] != 0) highest[out] = std::max(highest[out], j - last[out]);
        last[out] = j;

        const int byte = fin.next();
        require(byte == feed[j - 1], "the feed reads back other bytes");
        const std::uint8_t dx = zema_s::feed_value(static_cast<unsigned char>(byte));
        division.feed(dx);
        exact.feed(dx);
        feed_sum += dx;
        require(division.total_digits == feed_sum, "the feed values are summed wrong");
        require(division.divisor == static_cast<std::uint32_t>(denominator + feed_sum),
                "the divisor is not the denominator plus the feed");
        require(division.temp_divisor == denominator, "the denominator as entered changed");
        if (division.divisor == 0) {
            require(exact.divisor >= wrap, "a divisor of 0 that never wrapped");
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        // A run to the end leaves the last byte unread; it and the end are still there.
        for (std::size_t i = j - 1; i < feed.size(); ++i)
            require(fin.next() == feed[i], "the bytes left after the run read back wrong");
        require(fin.next() == -1, "the feed does not end after its bytes");
    }

    std::uint32_t counted = 0;
    for (std::size_t d = 0; d < 10; ++d) {
        counted += stats.CLN[d];
        const zema_s::digit_record& r = stats.DR[d];
        require(r.last_digit_address == last[d], "the last address of a digit is wrong");
        require(r.total_gaps == last[d] - first[d], "the gaps of a digit do not add up");
        require(r.highest == highest[d], "the largest gap of a digit is wrong");
    }
    require(counted == digits, "the digits are not counted once each");
    return 0;
}
