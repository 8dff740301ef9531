#include "adngram/gap_count.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// The count as the program made it of old: one pass over the whole file per (digit,
// gap), each pair of successive occurrences looked at once per pass.
std::uint64_t per_gap_pass(const std::string& file, int d, int gap) {
    const char digit = static_cast<char>('0' + d);
    std::uint64_t frequency = 0;
    std::size_t a = 0;
    while (a < file.size() && file[a] != digit) ++a;
    while (a < file.size()) {
        std::size_t b = a + 1;
        while (b < file.size() && file[b] != digit) ++b;
        if (b == file.size()) break;
        if (b - a == static_cast<std::size_t>(gap)) ++frequency;
        a = b;
    }
    return frequency;
}

// A file made of stretches of one kind each: random digits, runs of one digit,
// non-digit bytes; some digits are left out altogether, one may occur once.
std::string random_file(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> coin(0, 99);
    std::string allowed;
    for (char c = '0'; c <= '9'; ++c)
        if (coin(rng) < 75) allowed.push_back(c);
    if (allowed.empty()) allowed.push_back('7');
    std::string file;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 1000)(rng);
    while (file.size() < length) {
        const int kind = coin(rng);
        const std::size_t run = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
        for (std::size_t i = 0; i < run; ++i) {
            if (kind < 60) {
                file.push_back(allowed[rng() % allowed.size()]);
            } else if (kind < 80) {
                file.push_back(allowed[run % allowed.size()]);  // equal digits side by side
            } else {
                const char other[] = {'\0', '\n', 'a', ' ', '/', ':', '\xFF', '\x80'};
                file.push_back(other[rng() % sizeof other]);
            }
        }
    }
    if (coin(rng) < 50) file.push_back(static_cast<char>('0' + rng() % 10));  // maybe a lone one
    return file;
}

std::int16_t random_mad(std::mt19937_64& rng, std::size_t file_size) {
    switch (rng() % 6) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return static_cast<std::int16_t>(-1 - static_cast<int>(rng() % 32768));
        case 3:  // larger than every gap
            if (rng() % 8 == 0) return 32767;
            return static_cast<std::int16_t>(file_size + 1 + rng() % 50);
        default:
            return static_cast<std::int16_t>(1 + rng() % 120);
    }
}

TEST(GapCount, OnePassGivesWhatAPassPerGapGives) {
    const char* fixed = std::getenv("GAP_COUNT_SEED");
    const std::uint64_t seed =
        fixed != nullptr ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
    std::printf("GAP_COUNT_SEED=%llu (set it to replay)\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < 200; ++trial) {
        const std::string file = random_file(rng);
        adngram::mad_table mad;
        for (auto& m : mad) m = random_mad(rng, file.size());
        adngram::gap_count count(mad);
        // Fed in pieces of random size: a pair may span two reads.
        for (std::size_t at = 0; at < file.size();) {
            const std::size_t n = std::min<std::size_t>(file.size() - at, 1 + rng() % 700);
            count.feed(reinterpret_cast<const unsigned char*>(file.data() + at), n);
            at += n;
        }
        for (int d = 0; d < adngram::digit_count; ++d) {
            const int limit = adngram::gap_limit(mad[static_cast<std::size_t>(d)]);
            ASSERT_EQ(count.limit(d), limit);
            for (int gap = 1; gap <= limit; ++gap)
                ASSERT_EQ(count.frequency(d, gap), per_gap_pass(file, d, gap))
                    << "seed " << seed << ", trial " << trial << ", digit " << d << ", gap " << gap
                    << ", M.A.D. " << mad[static_cast<std::size_t>(d)];
        }
    }
}

TEST(GapCount, FailedReadIsReported) {
    platform::file folder;
    ASSERT_TRUE(folder.open(".", platform::file::access::read));
    adngram::gap_count count(adngram::mad_table{});
    errno = 0;
    EXPECT_FALSE(adngram::count_file(folder, count));
    EXPECT_EQ(errno, EISDIR);
}

}  // namespace
