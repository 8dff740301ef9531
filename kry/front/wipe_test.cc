#include "kry/front/wipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/speaker.h"

namespace {

// Records what reaches the "disk": the file's bytes as of each sync.
class recording_writer : public kry::wipe_writer {
  public:
    explicit recording_writer(std::size_t length) : file(length, 'p') {}
    bool write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
        ++writes;
        if (fail_at_write != 0 && writes == fail_at_write) {
            errno = ENOSPC;
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) file.at(offset + i) = static_cast<char>(data[i]);
        return true;
    }
    bool sync() override {
        synced.push_back(file);
        return true;
    }

    std::string file;
    std::vector<std::string> synced;
    int writes = 0;
    int fail_at_write = 0;
};

TEST(Wipe, EveryPassReachesTheDiskWithItsByteBeforeTheNext) {
    setenv("NO_WAITS", "1", 1);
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
    setenv("NO_WAITS", "1", 1);
    recording_writer w(100);
    w.fail_at_write = 4;  // the fourth pass
    const kry::wipe_outcome r = kry::wipe_file(w, 100);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pass, 3);
    EXPECT_EQ(r.error, ENOSPC);
    EXPECT_EQ(w.synced.size(), 3u);
}

TEST(Wipe, TheFileWriterOverwritesInPlaceAndKeepsTheLength) {
    setenv("NO_WAITS", "1", 1);
    char name[] = "/tmp/wipe_test.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string plain = "secret plaintext";
    ASSERT_EQ(write(fd, plain.data(), plain.size()), static_cast<ssize_t>(plain.size()));
    kry::fd_wipe_writer w(fd);
    EXPECT_TRUE(kry::wipe_file(w, plain.size()).ok);
    std::string back(64, '\0');
    const ssize_t n = pread(fd, back.data(), back.size(), 0);
    back.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(back, std::string(plain.size(), '\xFF'));
    close(fd);
    unlink(name);

    // A descriptor that cannot be written reports the failure.
    const int ro = open("/dev/null", O_RDONLY);
    kry::fd_wipe_writer bad(ro);
    EXPECT_FALSE(kry::wipe_file(bad, 10).ok);
    close(ro);
}

}  // namespace
