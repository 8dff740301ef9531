// libFuzzer target: deciphering arbitrary cipher texts, with the check on.
//
// Input: two bytes (little-endian) choosing the pad size N = 1300 + value mod 18701,
// one byte choosing the inner loops (one of the kernel choices), a key of 240 bytes as
// the key file stores it (ten records), then the cipher values, two bytes each (at most
// max_values of them; an odd last byte is ignored). Shorter inputs are skipped.
//
// Asserted beyond no crash and no access out of bounds: the fast run and the plain port
// agree on the outcome, the byte where it stopped, the bytes written and the key's
// growth; and a run that completes gives bytes that encipher back to exactly the
// values given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "kry/engine/cipher.h"
#include "kry/engine/plain_cipher.h"
#include "kry/engine/test_streams.h"
#include "kry/engine/wavefront.h"

namespace {

using kry::fixtures::memory_reader;
using kry::fixtures::memory_writer;
using kry::fixtures::recording_progress;

constexpr std::size_t header_size = 3 + kry::key_size;
// Each value costs a stream of N digits in three runs; a few dozen keep the executions
// fast enough to be many.
constexpr std::size_t max_values = 40;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "decipher_fuzz: %s\n", what);
    std::abort();
}

struct run_result {
    kry::cipher_outcome outcome;
    std::vector<std::uint8_t> out;
    std::string progress;
    kry::key keys;
};

template <class Decipher>
run_result decipher_with(Decipher decipher, kry::key k, std::uint16_t n,
                         const std::vector<std::uint8_t>& values) {
    const auto length = static_cast<std::uint32_t>(values.size() / 2);
    kry::set_block_lengths(k, length);
    memory_reader in(values);
    memory_writer out;
    recording_progress progress;
    const auto outcome = decipher(k, n, length, in, out, progress);
    return {outcome, out.bytes, progress.calls, k};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    const auto n = static_cast<std::uint16_t>(kry::otp_min + (data[0] | data[1] << 8) %
                                                                 (kry::otp_max - kry::otp_min + 1));
    const kry::kernel_choice kernels[] = {kry::kernel_choice::best, kry::kernel_choice::two_threads,
                                          kry::kernel_choice::one_thread, kry::kernel_choice::avx2,
                                          kry::kernel_choice::portable, kry::kernel_choice::lanes_alone,
                                          kry::kernel_choice::lanes_switching,
                                          kry::kernel_choice::avx512_without_permutes};
    kry::set_kernel_choice(kernels[data[2] % std::size(kernels)]);
    kry::key k{};
    kry::decode_key(data + 3, k);
    std::size_t value_bytes = (size - header_size) / 2 * 2;
    if (value_bytes > 2 * max_values) value_bytes = 2 * max_values;
    const std::vector<std::uint8_t> values(data + header_size, data + header_size + value_bytes);

    const run_result fast = decipher_with(kry::decipher_file, k, n, values);
    const run_result plain = decipher_with(kry::plain::decipher_file, k, n, values);
    require(fast.outcome.status == plain.outcome.status, "the two runs end differently");
    require(fast.outcome.byte_number == plain.outcome.byte_number, "they stop at other bytes");
    require(fast.out == plain.out, "they write other bytes");
    require(fast.progress == plain.progress, "they report other progress");
    for (std::size_t j = 0; j < kry::records_per_key; ++j)
        require(fast.keys[j].IF_numerator == plain.keys[j].IF_numerator &&
                    fast.keys[j].IF_divisor == plain.keys[j].IF_divisor,
                "the key grows otherwise");
    require(fast.out.size() == fast.outcome.byte_number, "bytes written past the stop");

    if (fast.outcome.status == kry::cipher_status::ok) {
        // A clean result is a plaintext that enciphers to exactly the values given.
        kry::key again = k;
        const auto length = static_cast<std::uint32_t>(fast.out.size());
        kry::set_block_lengths(again, length);
        memory_reader in(fast.out);
        memory_writer out, trace;
        recording_progress progress;
        const auto outcome = kry::encipher_file(again, n, length, in, out, trace, progress);
        require(outcome.status == kry::cipher_status::ok, "the plaintext does not encipher");
        require(out.bytes == values, "the plaintext enciphers to other values");
    }
    kry::set_kernel_choice(kry::kernel_choice::best);
    return 0;
}
