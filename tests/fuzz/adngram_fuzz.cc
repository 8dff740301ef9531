// libFuzzer target: adngram's one-pass count of the address gaps of every digit.
//
// Input: the ten M.A.D. values (two bytes each, little-endian, signed: negative, 0 and
// 32767 included), one byte choosing how the file reaches the count (0: read by
// count_file from a temporary file; otherwise fed in pieces of that many bytes, so
// that pairs span pieces), then the digit file: any bytes, digits or not.
//
// Asserted beyond no crash and no access out of bounds: each digit's limit is its
// M.A.D., or 1 below 1; and for every digit and every gap from 1 to that limit the
// count equals a plain count made here from the list of the digit's addresses.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "adngram/gap_count.h"

namespace {

constexpr std::size_t header_size = 2 * adngram::digit_count + 1;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "adngram_fuzz: %s\n", what);
    std::abort();
}

// Writes the bytes into a temporary file and counts it as adngram counts DIGITS.RF.
void count_through_file(const std::uint8_t* file, std::size_t n, adngram::gap_count& count) {
    char name[] = "/tmp/adngram_fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    require(fd >= 0, "no temporary file");
    require(::write(fd, file, n) == static_cast<ssize_t>(n), "cannot write the file");
    ::close(fd);
    platform::file digits;
    require(digits.open(name, platform::file::access::read), "cannot open the file again");
    ::unlink(name);
    require(adngram::count_file(digits, count), "count_file fails on a readable file");
}

// Compares every counter of digit d, up to its limit, with the pairs of its addresses.
void check_digit(const adngram::gap_count& count, int d, std::int16_t typed,
                 const std::vector<std::size_t>& at) {
    const int limit = typed < 1 ? 1 : typed;
    require(adngram::gap_limit(typed) == limit, "wrong gap limit");
    require(count.limit(d) == limit, "the count keeps another limit");
    std::vector<std::uint64_t> expected(static_cast<std::size_t>(limit) + 1, 0);
    for (std::size_t i = 1; i < at.size(); ++i)
        if (at[i] - at[i - 1] <= static_cast<std::size_t>(limit)) ++expected[at[i] - at[i - 1]];
    for (int gap = 1; gap <= limit; ++gap) {
        const std::uint64_t counted = count.frequency(d, gap);
        if (counted == expected[static_cast<std::size_t>(gap)]) continue;
        std::fprintf(stderr, "adngram_fuzz: digit %d, gap %d: counted %llu, expected %llu\n", d,
                     gap, static_cast<unsigned long long>(counted),
                     static_cast<unsigned long long>(expected[static_cast<std::size_t>(gap)]));
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    adngram::mad_table mad;
    for (std::size_t d = 0; d < adngram::digit_count; ++d)
        mad[d] = static_cast<std::int16_t>(data[2 * d] | data[2 * d + 1] << 8);
    const std::size_t piece = data[2 * adngram::digit_count];
    const std::uint8_t* file = data + header_size;
    const std::size_t n = size - header_size;

    adngram::gap_count count(mad);
    if (piece == 0) {
        count_through_file(file, n, count);
    } else {
        for (std::size_t at = 0; at < n; at += piece)
            count.feed(file + at, std::min(piece, n - at));
    }

    std::array<std::vector<std::size_t>, adngram::digit_count> addresses;
    for (std::size_t a = 0; a < n; ++a)
        if (file[a] >= '0' && file[a] <= '9') addresses[file[a] - '0'].push_back(a);
    for (int d = 0; d < adngram::digit_count; ++d)
        check_digit(count, d, mad[static_cast<std::size_t>(d)],
                    addresses[static_cast<std::size_t>(d)]);
    return 0;
}
