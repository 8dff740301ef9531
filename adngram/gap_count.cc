#include "adngram/gap_count.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace adngram {
namespace {

// The address a digit that has not occurred yet is taken to have last occurred at:
// far enough back that the distance from any real address exceeds every limit.
constexpr std::uint64_t never = UINT64_C(1) << 63;

}  // namespace

int gap_limit(std::int16_t mad) {
    return mad < 1 ? 1 : mad;
}

gap_count::gap_count(const mad_table& mad) {
    for (std::size_t d = 0; d < digit_count; ++d) {
        last_[d] = never;
        limit_[d] = static_cast<std::uint64_t>(gap_limit(mad[d]));
        counts_[d].assign(limit_[d] + 1, 0);
    }
}

void gap_count::feed(const unsigned char* bytes, std::size_t n) {
    // Each occurrence closes the pair opened by the previous occurrence of its digit
    // and opens the next one: one look at every byte gives what a pass per gap would.
    std::uint64_t address = address_;
    for (std::size_t i = 0; i < n; ++i, ++address) {
        const unsigned d = static_cast<unsigned>(bytes[i]) - '0';
        if (d >= digit_count) continue;
        const std::uint64_t gap = address - last_[d];
        last_[d] = address;
        if (gap <= limit_[d]) ++counts_[d][gap];
    }
    address_ = address;
}

bool count_file(platform::file& in, gap_count& count) {
    static unsigned char buffer[1 << 16];
    for (;;) {
        const long got = in.read(buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) return false;
        count.feed(buffer, static_cast<std::size_t>(got));
    }
}

std::string digit_lines(const gap_count& count, int d, table_for where) {
    std::string out;
    char line[96];
    std::uint64_t total = 0;
    for (int gap = 1; gap <= count.limit(d); ++gap) {
        const std::uint64_t frequency = count.frequency(d, gap);
        std::snprintf(line, sizeof line,
                      "Digit %2d  ... Adr. Gap %3d  ... Freq. .... %" PRIu64 "\n", d, gap,
                      frequency);
        out += line;
        total += frequency;
    }
    // The file's box of digit 9 has always stood one place further right, one hyphen
    // shorter, than the others; it stays so, for tables compared with older ones.
    const bool shifted = where == table_for::file && d == digit_count - 1;
    const std::string indent(shifted ? 62 : 61, ' ');
    out += indent + std::string(shifted ? 13 : 14, '-') + "\n";
    out += indent;
    std::snprintf(line, sizeof line, "- %" PRIu64 " -\n\n", total);
    out += line;
    return out;
}

}  // namespace adngram
