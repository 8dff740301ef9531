// Speed of zema-s on a feed of 10,000,000 digits: the whole program (timed paging with
// delay 0, standard output redirected to a file) against a plain loop that only divides
// and writes the three output files. The program should stay within 3 times the loop:
// neither its screen nor its files may become the bottleneck.
//
//   zema_bench                                    both, once each
//   zema_bench --benchmark_repetitions=3          three runs of each
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "zema-s/division.h"
#include "zema-s/feed.h"
#include "zema-s/outputs.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t feed_digits = 10'000'000;
constexpr std::uint32_t watch_digit = 4;

// A scratch folder holding DIGITS.RF: random digits, the same every time.
class bench_folder {
  public:
    bench_folder() : dir_(fs::temp_directory_path() / "zema_bench") {
        fs::create_directories(dir_);
        std::mt19937 random(2026);
        std::string digits(feed_digits, '0');
        for (char& c : digits) c = static_cast<char>('0' + random() % 10);
        std::ofstream(dir_ / "DIGITS.RF", std::ios::binary) << digits;
        std::ofstream(dir_ / "answers.txt") << "1\n7\nn\n0\n" << watch_digit << "\nn\n";
    }
    ~bench_folder() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const fs::path& dir() const { return dir_; }

  private:
    fs::path dir_;
};

const bench_folder& folder() {
    static const bench_folder f;
    return f;
}

// The division and the three files, as a run does them, with no screen and no counts.
void BM_plain_loop(benchmark::State& state) {
    const std::string dir = folder().dir().string() + "/";
    for (auto _ : state) {
        zema_s::feed_file fin;
        zema_s::run_files files;
        if (fin.open(dir + "DIGITS.RF") != zema_s::feed_file::opened::ok ||
            files.open(dir) != nullptr) {
            state.SkipWithError("cannot open the files");
            return;
        }
        const auto length = static_cast<std::uint32_t>(*fin.size());
        zema_s::fed_division division;
        files.write_headers(1, 7, watch_digit, length);
        division.start(1, 7);
        files.write_start(division.modresult, division.divisor);
        for (std::uint32_t j = 1; j < length; ++j) {
            const std::uint32_t out = division.quotient();
            files.write_digit(out);
            if (out == watch_digit) files.write_address(j);
            division.feed(zema_s::feed_value(static_cast<unsigned char>(fin.next())));
            files.write_step(division.modresult, division.divisor,
                             static_cast<std::int16_t>(division.quotient()));
        }
        if (files.commit().placed != 3) state.SkipWithError("cannot write the files");
    }
    state.SetItemsProcessed(state.iterations() * (feed_digits - 1));
}

// The real program, answers from a file and its screen into a file.
void BM_program(benchmark::State& state) {
    const std::string command = "cd '" + folder().dir().string() + "' && '" ZEMA_BINARY
                                "' <answers.txt >screen.out 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("zema-s failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * (feed_digits - 1));
}

BENCHMARK(BM_plain_loop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_program)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
