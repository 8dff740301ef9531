// Speed of the directory listing on a folder of 100,000 entries: the search (one pass
// over the folder, one examination per matching entry, the sort) and the formatting of
// every line.
//
//   listing_bench                       all of it
//   listing_bench --benchmark_filter=find
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kry/front/listing.h"
#include "platform/dir_search.h"

namespace {

namespace fs = std::filesystem;

constexpr int folder_entries = 100000;

// The folder, made once for every benchmark and removed at the end.
class big_folder {
  public:
    big_folder()
        : path_(fs::temp_directory_path() / ("listing_bench_" + std::to_string(::getpid()))) {
        fs::create_directory(path_);
        for (int i = 0; i < folder_entries; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "F%06d.DAT", i);
            const int fd = ::open((path_ / name).c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    ~big_folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

const big_folder& folder() {
    static const big_folder f;
    return f;
}

class discarded : public kry::listing_output {
  public:
    void print(std::string_view text) override { bytes += text.size(); }
    void page_pause() override { ++pauses; }
    std::size_t bytes = 0;
    int pauses = 0;
};

// One pass over the folder whatever the pattern; only the matching entries are
// examined: all 100,002 (with . and ..) for *.*, one in a hundred for F????00.DAT.
void BM_find_entries(benchmark::State& state, const char* pattern) {
    const std::string dir = folder().path();
    for (auto _ : state) {
        const auto found = platform::find_entries(dir, pattern);
        benchmark::DoNotOptimize(found->size());
    }
    state.SetItemsProcessed(state.iterations() * (folder_entries + 2));
}
BENCHMARK_CAPTURE(BM_find_entries, all, "*.*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_find_entries, few, "F????00.DAT")->Unit(benchmark::kMillisecond);

void BM_show_listing(benchmark::State& state) {
    const auto found = platform::find_entries(folder().path(), "*");
    for (auto _ : state) {
        discarded out;
        kry::show_listing(*found, out);
        benchmark::DoNotOptimize(out.bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(found->size()));
}
BENCHMARK(BM_show_listing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
