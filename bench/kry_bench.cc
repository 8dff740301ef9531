// Speed of the cipher core: the fed long division per digit, and whole enciphering and
// deciphering runs over a plaintext in memory with the trace going to a real file, each
// run twice side by side: by the plain port (kry::plain, one stream at a time, one
// division per digit, the trace through fprintf) and by the runs kry uses.
//
//   kry_bench --benchmark_filter='65536/'     the 64 KiB runs only
//   kry_bench --benchmark_filter='/1$'        the fast runs only
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kry/engine/cipher.h"
#include "kry/engine/plain_cipher.h"
#include "kry/engine/test_streams.h"
#include "kry/engine/wavefront.h"

namespace kry {
namespace {

using fixtures::memory_reader;
using fixtures::memory_writer;

// STAT.LOG for the benchmark: a real file written as the front end's log writes it, the
// text gathered with CR LF line ends and written out 64 KiB at a time. The trace of
// 1 MiB runs to gigabytes, so the file starts over every 256 MiB; the writes still
// reach the disk.
class trace_file : public byte_writer {
  public:
    trace_file() : path_(std::filesystem::temp_directory_path() / "kry_bench_STAT.LOG") {
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
        buffer_.reserve(drain_at + 4096);
    }
    ~trace_file() override {
        if (file_ != nullptr) {
            drain();
            std::fclose(file_);
        }
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    bool write(const void* src, std::size_t n) override {
        if (file_ == nullptr) return false;
        const char* p = static_cast<const char*>(src);
        const char* end = p + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (nl == nullptr) {
                buffer_.append(p, end);
                break;
            }
            buffer_.append(p, nl);
            buffer_.append("\r\n", 2);
            p = nl + 1;
        }
        return buffer_.size() < drain_at || drain();
    }

  private:
    static constexpr std::size_t drain_at = std::size_t{1} << 16;
    bool drain() {
        if (written_ > (std::size_t{256} << 20)) {
            std::rewind(file_);
            written_ = 0;
        }
        const bool ok = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
        written_ += buffer_.size();
        buffer_.clear();
        return ok;
    }
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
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

// Which runs a benchmark measures: its last argument, 0 for the plain port, 1 for kry's,
// 2 for kry's with the streams computed on the calling thread alone (the ten-stream
// wavefront), 3 for kry's lanes on the calling thread alone, 4 for kry's lanes on two
// threads throughout (whatever N). Sets the kernel choice for them and returns whether
// they are kry's.
bool choose_runs(const benchmark::State& state) {
    const kernel_choice choices[] = {kernel_choice::best, kernel_choice::best,
                                     kernel_choice::one_thread, kernel_choice::lanes_alone,
                                     kernel_choice::two_threads};
    set_kernel_choice(choices[state.range(2)]);
    return state.range(2) != 0;
}

const char* label(const benchmark::State& state) {
    switch (state.range(2)) {
        case 0:
            return "plain port";
        case 1:
            return "fast";
        case 2:
            return "fast, one thread";
        case 3:
            return "fast, lanes on one thread";
        default:
            return "fast, lanes on two threads";
    }
}

cipher_outcome encipher_with(bool fast, key& k, std::uint16_t n, std::uint32_t length,
                             byte_reader& in, byte_writer& out, byte_writer& stat,
                             progress_sink& progress) {
    return fast ? encipher_file(k, n, length, in, out, stat, progress)
                : plain::encipher_file(k, n, length, in, out, stat, progress);
}

cipher_outcome decipher_with(bool fast, key& k, std::uint16_t n, std::uint32_t length,
                             byte_reader& in, byte_writer& out, progress_sink& progress) {
    return fast ? decipher_file(k, n, length, in, out, progress)
                : plain::decipher_file(k, n, length, in, out, progress);
}

void BM_encipher_file(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto n = static_cast<std::uint16_t>(state.range(1));
    const bool fast = choose_runs(state);
    state.SetLabel(label(state));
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
            encipher_with(fast, k, n, static_cast<std::uint32_t>(length), in, out, stat, progress);
        if (outcome.status != cipher_status::ok) state.SkipWithError("encipher_file failed");
        auto& kept = cipher_texts()[{length, n}];
        if (!kept.empty() && kept != out.bytes) state.SkipWithError("the two runs differ");
        kept = std::move(out.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

void BM_decipher_file(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const auto n = static_cast<std::uint16_t>(state.range(1));
    const bool fast = choose_runs(state);
    state.SetLabel(label(state));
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
    const auto plain = plaintext(length);
    no_progress progress;
    for (auto _ : state) {
        key k = bench_key();
        set_block_lengths(k, static_cast<std::uint32_t>(length));
        memory_reader in(cipher);
        memory_writer out;
        out.bytes.reserve(length);
        const auto outcome =
            decipher_with(fast, k, n, static_cast<std::uint32_t>(length), in, out, progress);
        if (outcome.status != cipher_status::ok) state.SkipWithError("decipher_file failed");
        if (out.bytes != plain) state.SkipWithError("deciphered bytes differ");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

constexpr std::int64_t small_run = 64 << 10;
constexpr std::int64_t large_run = 1 << 20;

// Each size and N three times, plain port, fast and fast on one thread, so that they
// stand side by side. 1 MiB at N = 20000 is about 2 * 10^10 division steps: one
// iteration, minutes long for the port.
void run_shapes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {1300, 2500, 4000, 7500, 20000})
        for (std::int64_t fast : {0, 1, 2, 3, 4}) b->Args({small_run, n, fast});
    b->Unit(benchmark::kMillisecond);
}
void large_shapes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {1300, 20000})
        for (std::int64_t fast : {0, 1, 2, 3}) b->Args({large_run, n, fast});
    b->Iterations(1)->Unit(benchmark::kSecond);
}
BENCHMARK(BM_encipher_file)->Apply(run_shapes);
BENCHMARK(BM_encipher_file)->Apply(large_shapes);
BENCHMARK(BM_decipher_file)->Apply(run_shapes);
BENCHMARK(BM_decipher_file)->Apply(large_shapes);

}  // namespace
}  // namespace kry

BENCHMARK_MAIN();
