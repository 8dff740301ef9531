/*
 * Tests read_options against a table of command lines, and checks that append_keys leaves a key
 * file as it was when the random source fails partway. Each table case parses into a fresh options
 * value. The file cases run in a temporary folder of their own per test, made in SetUp and removed
 * in TearDown, with running_dry as a source that gives out after a byte budget.
 */
#include "forgel/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "forgel/key_file.h"

namespace {

TEST(ReadOptions, Table) {
    struct {
        std::vector<const char*> args;
        int count;
        const char* path;
        bool help;
        const char* complaint;  // start of the complaint, "" for none
    } cases[] = {
        {{}, 1, "KRY.KEY", false, ""},
        {{"-n", "20", "-o", "keys/MY.KEY"}, 20, "keys/MY.KEY", false, ""},
        {{"-n20", "-oX.KEY"}, 20, "X.KEY", false, ""},
        {{"-n", "0"}, 0, "KRY.KEY", false, ""},
        {{"-n", "32767"}, 32767, "KRY.KEY", false, ""},
        {{"--help"}, 1, "KRY.KEY", true, ""},
        {{"-h", "-n", "3"}, 3, "KRY.KEY", true, ""},
        {{"-n", "32768"}, 1, "KRY.KEY", false, "Key count < 32768 >"},
        {{"-n", "-1"}, 1, "KRY.KEY", false, "Key count < -1 >"},
        {{"-n", "5x"}, 1, "KRY.KEY", false, "Key count < 5x >"},
        {{"-n", ""}, 1, "KRY.KEY", false, "Key count <  >"},
        {{"-n"}, 1, "KRY.KEY", false, "Option -n needs a value"},
        {{"-o"}, 1, "KRY.KEY", false, "Option -o needs a value"},
        {{"-o", ""}, 1, "KRY.KEY", false, "Option -o needs a file name"},
        {{"-x"}, 1, "KRY.KEY", false, "Unknown option < -x >"},
        {{"--count=3"}, 1, "KRY.KEY", false, "Unknown option < --count=3 >"},
        {{"KRY.KEY"}, 1, "KRY.KEY", false, "Unexpected argument < KRY.KEY >"},
    };
    for (const auto& c : cases) {
        // argv[0] is the program name, since read_options reads from argv[1] on.
        std::vector<const char*> argv{"forgel"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        forgel::options o;
        const std::string complaint =
            forgel::read_options(static_cast<int>(argv.size()), argv.data(), o);
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Complaints are matched by prefix only; the next check is needed because the empty prefix
        // of a no-complaint case matches any complaint.
        EXPECT_EQ(complaint.substr(0, std::string(c.complaint).size()), c.complaint);
        EXPECT_EQ(complaint.empty(), std::string(c.complaint).empty()) << complaint;
        // Parsed fields are compared only when parsing succeeded; version is not checked here.
        if (complaint.empty()) {
            EXPECT_EQ(o.count, c.count);
            EXPECT_EQ(o.path, c.path);
            EXPECT_EQ(o.help, c.help);
        }
    }
}

// A source that fails after a given number of bytes.
class running_dry : public forgel::random_source {
  public:
    explicit running_dry(std::size_t bytes) : left_(bytes) {}
    // A request larger than the remaining budget fails whole and uses none of it; smaller ones are
    // served by system_random.
    bool fill(void* dst, std::size_t n) override {
        if (n > left_) return false;
        left_ -= n;
        return real_.fill(dst, n);
    }

  private:
    std::size_t left_;
    forgel::system_random real_;
};

// Reads the whole file as bytes; a missing file yields an empty string.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AppendKeys : public testing::Test {
  protected:
    void SetUp() override {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("forgel_test." + std::to_string(std::random_device{}()));
        // create_directory returns false for a folder that already exists, so a name clash fails
        // the test instead of sharing a folder.
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        dir_ = dir.string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(AppendKeys, ASourceThatFailsMidwayAddsNothing) {
    // Enough for a few keys, not for five: the keys made before the failure are
    // already in the file when it comes, and must go again.
    const std::string old = dir_ + "/OLD.KEY";
    forgel::system_random rng;
    ASSERT_EQ(forgel::append_keys(old, 2, rng).status, forgel::append_status::ok);
    const std::string before = read_all(old);
    // Two keys of 240 bytes each.
    ASSERT_EQ(before.size(), 480u);

    running_dry dry(4 * 2500);
    const auto r = forgel::append_keys(old, 50, dry);
    EXPECT_EQ(r.status, forgel::append_status::random_failed);
    // Byte for byte equal: the keys written before the source ran dry were cut off again.
    EXPECT_EQ(read_all(old), before);

    running_dry dry_new(4 * 2500);
    const std::string fresh = dir_ + "/NEW.KEY";
    EXPECT_EQ(forgel::append_keys(fresh, 50, dry_new).status, forgel::append_status::random_failed);
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "a file this run created stays behind";
}

}  // namespace
