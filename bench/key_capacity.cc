// How much plaintext a key carries before a run stops on a fed divisor that wrapped to 0.
//
//   key_capacity KEYFILE KEY N PLAINFILE
//
// Enciphers PLAINFILE with key number KEY of KEYFILE at pad size N, exactly as
// `kry /E` does but without the STAT.LOG trace and the output. Prints every 2^20 bytes
// the smallest and largest IF_divisor of the ten records, how many records are past
// 429,496,730 (their streams no longer true decimals; the first to pass is reported when
// it does) and how many bytes of those 2^20 no select hit changed (stored as they are;
// the first of them is reported when it comes, where kry stops with code 42 unless
// KRY_CLEAR=allow); then the byte at which the run stopped on a divisor of 0 (where kry
// exits with code 21), or that it did not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kry/engine/plain_cipher.h"
#include "kry/engine/digits.h"
#include "kry/engine/key.h"

namespace {

struct streams {
    kry::digit_buffer buffer[2];
};

// Above this, ten times a remainder can pass 2^32 - 1.
constexpr std::uint32_t decimal_limit = 429496730;

void report(std::uint32_t bytes, const kry::key& k, std::uint32_t unchanged) {
    std::uint32_t lo = 0xFFFFFFFFu, hi = 0;
    int past = 0;
    for (const auto& r : k) {
        lo = r.IF_divisor < lo ? r.IF_divisor : lo;
        hi = r.IF_divisor > hi ? r.IF_divisor : hi;
        past += r.IF_divisor > decimal_limit;
    }
    std::printf("%10u bytes: IF_divisor %10u to %10u, %2d past the decimal limit, %7u unchanged\n",
                bytes, lo, hi, past, unchanged);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: key_capacity KEYFILE KEY N PLAINFILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const long number = std::strtol(argv[2], nullptr, 10);
    const auto n = static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 10));
    std::uint8_t raw[kry::key_size];
    if (number < 1 ||
        std::fseek(f, (number - 1) * static_cast<long>(kry::key_size), SEEK_SET) != 0 ||
        std::fread(raw, 1, sizeof raw, f) != sizeof raw) {
        std::fprintf(stderr, "no key %ld in %s\n", number, argv[1]);
        return 1;
    }
    std::fclose(f);
    std::FILE* in = std::fopen(argv[4], "rb");
    if (in == nullptr || std::fseek(in, 0, SEEK_END) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    const auto bytes = static_cast<std::uint32_t>(std::ftell(in));
    std::rewind(in);
    kry::key k;
    kry::decode_key(raw, k);
    kry::set_block_lengths(k, bytes);
    report(0, k, 0);
    std::uint32_t unchanged = 0;
    bool passed = false;
    bool clear = false;

    auto s = std::make_unique<streams>();
    std::uint32_t m = 0;
    for (std::size_t block = 0; block < kry::records_per_key; ++block) {
        int current = 0;
        kry::long_divide(k[block].Real_numerator, k[block].Real_divisor, n, s->buffer[current]);
        for (std::uint32_t i = 0; i < k[block].block_length; ++i, ++m) {
            kry::key_record& r = k[m % kry::records_per_key];
            const int next = 1 - current;
            if (!kry::long_divide_fed(r.IF_numerator, r.IF_divisor, s->buffer[current], n,
                                      s->buffer[next])) {
                std::printf("stopped at byte %u (%.3f MB): a divisor of record %u reached 0\n", m,
                            m / 1e6, m % 10);
                return 0;
            }
            current = next;
            const auto plain = static_cast<std::uint8_t>(std::fgetc(in));
            const auto c = kry::plain::encipher_byte(plain, r, s->buffer[current], n, nullptr);
            unchanged += c.xor_count == 0;
            if (!clear && c.xor_count == 0) {
                clear = true;
                std::printf("%10u bytes: byte %u is the first no select hit changed (record %u)\n",
                            m, m, m % 10);
                std::fflush(stdout);
            }
            r.IF_numerator += c.sdfs_total;
            r.IF_divisor += c.sdfs_total;
            if (!passed && r.IF_divisor > decimal_limit) {
                passed = true;
                std::printf("%10u bytes: record %u is the first past the decimal limit\n", m + 1,
                            m % 10);
            }
            if ((m + 1) % (1u << 20) == 0) {
                report(m + 1, k, unchanged);
                unchanged = 0;
            }
        }
    }
    report(m, k, unchanged);
    std::printf("no stop within %u bytes\n", m);
    return 0;
}
