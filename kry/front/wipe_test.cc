/*
 * Tests wipe_file against recording_writer, an in-memory file that keeps a copy of its bytes at
 * every sync, and file_wipe_writer against a real temporary file and a device opened only for
 * reading. The snapshots show what each pass left before the next one began, and the failing
 * writer shows where a wipe stops.
 */
#include "kry/front/wipe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/speaker.h"
#include "tests/support/environment.h"

namespace {

// Records what reaches the "disk": the file's bytes as of each sync.
class recording_writer : public kry::wipe_writer {
  public:
    // The file starts as 'p' bytes, so any byte that no pass wrote still shows in a snapshot.
    explicit recording_writer(std::size_t length) : file(length, 'p') {}
    bool write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
        ++writes;
        // Writes are counted from 1, and 0 means never fail; the failure sets errno to ENOSPC,
        // which wipe_file reads back into its outcome.
        if (fail_at_write != 0 && writes == fail_at_write) {
            errno = ENOSPC;
            return false;
        }
        // at() is bounds-checked, so a write past the length throws and fails the test instead of
        // growing the file.
        for (std::size_t i = 0; i < n; ++i) file.at(offset + i) = static_cast<char>(data[i]);
        return true;
    }
    bool sync() override {
        // Each sync stores a full copy, so the nth snapshot is the file as pass n left it.
        synced.push_back(file);
        return true;
    }

    std::string file;
    std::vector<std::string> synced;
    int writes = 0;
    int fail_at_write = 0;
};

TEST(Wipe, EveryPassReachesTheDiskWithItsByteBeforeTheNext) {
    test_support::set_environment("NO_WAITS", "1");
    // Lengths 0, 1 and 3 MiB: even an empty file gets ten syncs, and 3 MiB spans three of
    // wipe_file's 1 MiB blocks.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{3u << 20}}) {
        recording_writer w(length);
        EXPECT_TRUE(kry::wipe_file(w, length).ok);
        ASSERT_EQ(w.synced.size(), 10u) << length;
        for (std::size_t pass = 0; pass < 10; ++pass)
            EXPECT_EQ(w.synced[pass],
                      std::string(length, static_cast<char>(kry::wipe_pattern[pass])))
                << "pass " << pass << " of " << length << " bytes";
        // Large blocks, not a call per byte: 3 MiB take 3 writes a pass.
        EXPECT_LE(w.writes, 10 * static_cast<int>((length >> 20) + 1));
    }
    // The last pass's tone: 1057 Hz.
    EXPECT_EQ(platform::last_divisor(), 1125);
}

TEST(Wipe, AWriteErrorStopsAtThatPassAndSaysWhich) {
    test_support::set_environment("NO_WAITS", "1");
    recording_writer w(100);
    // At 100 bytes each pass is a single write, so the fourth write falls in pass index 3, after
    // three passes have been synced.
    w.fail_at_write = 4;  // the fourth pass
    const kry::wipe_outcome r = kry::wipe_file(w, 100);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pass, 3);
    EXPECT_EQ(r.error, ENOSPC);
    EXPECT_EQ(w.synced.size(), 3u);
}

TEST(Wipe, TheFileWriterOverwritesInPlaceAndKeepsTheLength) {
    test_support::set_environment("NO_WAITS", "1");
    const std::filesystem::path name = std::filesystem::temp_directory_path() /
                                       ("wipe_test." + std::to_string(std::random_device{}()));
    const std::string plain = "secret plaintext";
    std::ofstream(name, std::ios::binary) << plain;
    {
        platform::file f;
        ASSERT_TRUE(f.open(name.string(), platform::file::access::update));
        kry::file_wipe_writer w(f);
        EXPECT_TRUE(kry::wipe_file(w, plain.size()).ok);
    }
    std::ifstream in(name, std::ios::binary);
    const std::string back{std::istreambuf_iterator<char>(in), {}};
    in.close();
    // The length is kept and every byte is the last pattern, 0xFF.
    EXPECT_EQ(back, std::string(plain.size(), '\xFF'));
    std::filesystem::remove(name);

    // A file that cannot be written reports the failure.
    platform::file ro;
#ifdef _WIN32
    // The device is opened for reading only, so the test expects the wipe to report that it
    // failed.
    ASSERT_TRUE(ro.open("NUL", platform::file::access::read));
#else
    ASSERT_TRUE(ro.open("/dev/null", platform::file::access::read));
#endif
    kry::file_wipe_writer bad(ro);
    EXPECT_FALSE(kry::wipe_file(bad, 10).ok);
}

}  // namespace
