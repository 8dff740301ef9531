// Speed of the wipe: ten passes over a real file in the temporary folder, each pass
// written in large blocks and synced before the next, tones off.
//
//   wipe_bench                                   1, 16 and 128 MiB
//   TMPDIR=/some/disk wipe_bench                 on another file system
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kry/front/wipe.h"

namespace kry {
namespace {

void BM_wipe_file(benchmark::State& state) {
    setenv("NO_WAITS", "1", 1);
    const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
    const std::string path = (std::filesystem::temp_directory_path() / "kry_bench_wipe.dat");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        state.SkipWithError("cannot create the file to wipe");
        return;
    }
    platform::file wiped;
    if (!wiped.open(path, platform::file::access::update)) {
        state.SkipWithError("cannot open the file to wipe");
        return;
    }
    file_wipe_writer writer(wiped);
    for (auto _ : state) {
        if (!wipe_file(writer, size).ok) state.SkipWithError("the wipe failed");
    }
    // Bytes of the file wiped (ten passes each) per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    ::close(fd);
    ::unlink(path.c_str());
}
BENCHMARK(BM_wipe_file)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kry

BENCHMARK_MAIN();
