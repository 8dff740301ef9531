// Speed of adngram's count: one pass over a 100,000,000-byte digit file with every
// M.A.D. at 1,000, beside the time it takes just to read the file.
//
//   adngram_bench                                    everything, about a minute
//   adngram_bench --benchmark_filter=count           the count alone
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "adngram/gap_count.h"

namespace {

constexpr std::size_t file_size = 100'000'000;

// The digit file, made once per process (random digits) and removed at exit.
class digit_file {
  public:
    digit_file() : path_(std::filesystem::temp_directory_path() / "adngram_bench_DIGITS.RF") {
        std::mt19937_64 rng(1994);
        std::vector<char> chunk(1 << 20);
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        for (std::size_t done = 0; f != nullptr && done < file_size; done += chunk.size()) {
            const std::size_t n = std::min(chunk.size(), file_size - done);
            for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>('0' + rng() % 10);
            std::fwrite(chunk.data(), 1, n, f);
        }
        if (f != nullptr) std::fclose(f);
    }
    ~digit_file() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const char* path() const { return path_.c_str(); }

  private:
    std::filesystem::path path_;
};

const digit_file& the_file() {
    static const digit_file file;
    return file;
}

// Reading the file once, in the same 64 KiB reads the count makes, and nothing else.
void BM_read_once(benchmark::State& state) {
    static unsigned char buffer[1 << 16];
    const char* path = the_file().path();  // made before the clock runs
    for (auto _ : state) {
        const int fd = ::open(path, O_RDONLY);
        std::size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            total += static_cast<std::size_t>(got);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_read_once)->Unit(benchmark::kMillisecond);

// Reading the file once a byte at a time through a buffered stream, as the count of old
// did on every one of its passes.
void BM_read_once_bytewise(benchmark::State& state) {
    const char* path = the_file().path();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path, "rb");
        std::size_t sevens = 0;
        for (int c; (c = std::getc(f)) != EOF;) sevens += c == '7';
        std::fclose(f);
        benchmark::DoNotOptimize(sevens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_read_once_bytewise)->Unit(benchmark::kMillisecond);

// The whole count of the table, every M.A.D. at state.range(0).
void BM_count_gaps(benchmark::State& state) {
    adngram::mad_table mad;
    mad.fill(static_cast<std::int16_t>(state.range(0)));
    const char* path = the_file().path();
    for (auto _ : state) {
        adngram::gap_count count(mad);
        platform::file digits;
        if (!digits.open(path, platform::file::access::read) || !adngram::count_file(digits, count))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(count.frequency(0, 1));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}
BENCHMARK(BM_count_gaps)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
