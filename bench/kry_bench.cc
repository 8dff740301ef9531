// Speed of the cipher core: the fed long division per digit, and whole enciphering and
// deciphering runs over a plaintext in memory with the trace going to a real file.
//
//   kry_bench --benchmark_filter=/1300        quick figures
//   kry_bench --benchmark_filter='65536/'     the 64 KiB runs only
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kry/engine/cipher.h"
#include "kry/engine/test_streams.h"

namespace kry {
namespace {

using fixtures::memory_reader;
using fixtures::memory_writer;

// STAT.LOG for the benchmark: a real file written through a buffered stream, as the front
// end writes it. The trace of 1 MiB runs to gigabytes, so the file starts over every
// 256 MiB; the writes still reach the disk.
class trace_file : public byte_writer {
  public:
    trace_file() : path_(std::filesystem::temp_directory_path() / "kry_bench_STAT.LOG") {
        file_ = std::fopen(path_.c_str(), "wb");
    }
    ~trace_file() override {
        if (file_ != nullptr) std::fclose(file_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    bool write(const void* src, std::size_t n) override {
        if (file_ == nullptr) return false;
        if (written_ > (std::size_t{256} << 20)) {
            std::rewind(file_);
            written_ = 0;
        }
        written_ += n;
        return std::fwrite(src, 1, n, file_) == n;
    }

  private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::size_t written_ = 0;
};

class no_progress : public progress_sink {
  public:
    void block_start(int, std::uint32_t, std::uint32_t) override {}
    void run_end(std::uint32_t, std::uint32_t) override {}
};

// A fixed ordinary key: divisors in the range where every digit is a true decimal digit.
key bench_key() {
    std::mt19937 rng(20000);
    std::uniform_int_distribution<std::uint32_t> any, divisor(1000, 10'000'000);
    key k{};
    for (auto& r : k) {
        r.Real_numerator = any(rng);
        r.Real_divisor = divisor(rng);
        r.IF_numerator = any(rng);
        r.IF_divisor = divisor(rng);
        r.SABV = static_cast<std::uint8_t>(any(rng));
        r.select_digit = static_cast<std::uint8_t>(any(rng) % 10);
    }
    return k;
}

std::vector<std::uint8_t> plaintext(std::size_t length) {
    std::mt19937 rng(1300);
    std::vector<std::uint8_t> p(length);
    for (auto& b : p) b = static_cast<std::uint8_t>(rng());
    return p;
}

// Cipher texts by (length, N), kept from the enciphering benchmark for the deciphering one.
std::map<std::pair<std::size_t, int>, std::vector<std::uint8_t>>& cipher_texts() {
    static std::map<std::pair<std::size_t, int>, std::vector<std::uint8_t>> texts;
    return texts;
}

void BM_long_divide_fed(benchmark::State& state) {
    const auto n = static_cast<std::uint16_t>(state.range(0));
    auto feed = std::make_unique<digit_buffer>();
    auto out = std::make_unique<digit_buffer>();
    long_divide(1, 7, n, *feed);
    std::uint32_t divisor = 113;
    for (auto _ : state) {
        // A different divisor each time, as each byte of a run brings.
        benchmark::DoNotOptimize(long_divide_fed(355, divisor++, *feed, n, *out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_long_divide_fed)->Arg(1300)->Arg(20000);

void BM_encipher_file(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto n = static_cast<std::uint16_t>(state.range(1));
    const auto plain = plaintext(length);
    trace_file stat;
    no_progress progress;
    for (auto _ : state) {
        key k = bench_key();
        set_block_lengths(k, static_cast<std::uint32_t>(length));
        memory_reader in(plain);
        memory_writer out;
        out.bytes.reserve(2 * length);
        const auto outcome =
            encipher_file(k, n, static_cast<std::uint32_t>(length), in, out, stat, progress);
        if (outcome.status != cipher_status::ok) state.SkipWithError("encipher_file failed");
        cipher_texts()[{length, n}] = std::move(out.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void BM_decipher_file(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto n = static_cast<std::uint16_t>(state.range(1));
    auto& cipher = cipher_texts()[{length, n}];
    if (cipher.empty() && length != 0) {
        // Not left behind by the enciphering benchmark (filtered out): make it now.
        key k = bench_key();
        set_block_lengths(k, static_cast<std::uint32_t>(length));
        memory_reader in(plaintext(length));
        memory_writer out, stat;
        no_progress progress;
        encipher_file(k, n, static_cast<std::uint32_t>(length), in, out, stat, progress);
        cipher = std::move(out.bytes);
    }
    no_progress progress;
    for (auto _ : state) {
        key k = bench_key();
        set_block_lengths(k, static_cast<std::uint32_t>(length));
        memory_reader in(cipher);
        memory_writer out;
        out.bytes.reserve(length);
        const auto outcome =
            decipher_file(k, n, static_cast<std::uint32_t>(length), in, out, progress);
        if (outcome.status != cipher_status::ok) state.SkipWithError("decipher_file failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

constexpr std::int64_t small_run = 64 << 10;
constexpr std::int64_t large_run = 1 << 20;

// 1 MiB at N = 20000 is about 2 * 10^10 division steps: one iteration, minutes long.
BENCHMARK(BM_encipher_file)
    ->Args({small_run, 1300})
    ->Args({small_run, 20000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encipher_file)
    ->Args({large_run, 1300})
    ->Args({large_run, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_decipher_file)
    ->Args({small_run, 1300})
    ->Args({small_run, 20000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decipher_file)
    ->Args({large_run, 1300})
    ->Args({large_run, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kry

BENCHMARK_MAIN();
