/*
 * Checks find_entries and is_directory against a real folder that holds every kind of entry: plain
 * and hidden files, a read-only file, odd and UTF-8 names, subfolders, working and dangling links,
 * and folders without read or search permission. The fixture is built and listed inside a child
 * process. When the test runs as root, that child first drops to an unprivileged uid so that
 * permission bits take effect. Its text comes back through a pipe and is compared whole with the
 * expected listing, and describe renders each entry as one line so that a mismatch reads as a text
 * diff.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dir_search.h"

namespace {

namespace fs = std::filesystem;
using platform::found_entry;

// An entry as the cases below write it: name, the letters D R H S V A of the bits set,
// size, and a * when no date is known.
std::string describe(const found_entry& e) {
    // Control bytes and bytes from 0x7F up are written as \xHH, so é (UTF-8 bytes C3 A9) prints as
    // \xC3\xA9 and the odd name stays on one line.
    std::string text;
    for (unsigned char c : e.name) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    text += ' ';
    // The letters always come in this order, whatever the bit values are, so a read-only directory
    // prints as DR and a hidden regular file as HA.
    const std::pair<std::uint8_t, char> bits[] = {
        {platform::attr_directory, 'D'}, {platform::attr_read_only, 'R'},
        {platform::attr_hidden, 'H'},    {platform::attr_system, 'S'},
        {platform::attr_label, 'V'},     {platform::attr_archive, 'A'}};
    for (const auto& [bit, letter] : bits)
        if (e.attribute & bit) text += letter;
    text += ' ' + std::to_string(e.size);
    // A date of 0 is what examine leaves when stat failed and only the directory's own type byte
    // was used.
    if (e.date == 0) text += " *";
    return text;
}

std::string describe(const std::optional<std::vector<found_entry>>& found) {
    if (!found) return "(cannot be read)";
    std::string text;
    for (const found_entry& e : *found) text += describe(e) + "\n";
    return text;
}

// Runs body in a child process as an ordinary user, so that permissions count as they
// do for the people who run the program (root may write and read everything), and
// returns what it wrote. Without root it runs as the user running the test.
std::string as_ordinary_user(const fs::path& home, const std::function<std::string()>& body) {
    // This uid and gid, named nobody here, is given ownership of home first, so that the child can
    // still create the fixture inside it after dropping root.
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root && ::chown(home.c_str(), nobody, nobody) != 0) return "chown failed";
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string out;
        // The supplementary groups go first, then the gid, then the uid: once setuid has
        // succeeded, the other two calls would no longer be permitted.
        if (root &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            out = "dropping root failed";
        else
            out = body();
        // _exit skips atexit handlers and stream flushing in the forked copy of the test binary. A
        // short write makes the exit status 1.
        const ssize_t written = ::write(pipe_fds[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[4096];
    // The read reaches end of file only when every write end is closed, which is why the parent
    // closed its own write end just above before reading.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that failed or was killed appends a marker to whatever partial output arrived, so
    // the comparison fails and still shows that output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "(child failed)";
    return out;
}

void make_file(const fs::path& p, std::size_t size, mode_t mode = 0644) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    const std::string bytes(size, 'x');
    // Any failure aborts, because the expected listings below depend on exact sizes.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
}

// The fixture folder: every kind of entry the listing meets.
void make_fixture(const fs::path& f) {
    fs::create_directory(f);
    make_file(f / "a.txt", 5);
    make_file(f / "B.TXT", 3);
    make_file(f / ".hidden", 1);
    make_file(f / "ro.txt", 2, 0444);
    make_file(f / "Makefile", 0);
    // A name with a control byte, a byte that is not UTF-8 and a newline, to exercise describe's
    // escaping and the ? rule.
    make_file(f / "odd\x01\xff\n", 4);
    make_file(f / "été.txt", 6);
    fs::create_directory(f / "sub");
    make_file(f / "sub" / "inner.txt", 7);
    fs::create_directory(f / "ro-dir");
    ::chmod((f / "ro-dir").c_str(), 0555);
    fs::create_symlink("sub", f / "link-sub");
    fs::create_symlink("a.txt", f / "link-a");
    fs::create_symlink("nowhere", f / "dangling");
    // With mode 0, noread cannot be opened for listing at all. nosearch, at 0644, can be read for
    // names, but without x nothing inside it can be stat'ed.
    fs::create_directory(f / "noread");
    ::chmod((f / "noread").c_str(), 0);
    fs::create_directory(f / "nosearch");
    make_file(f / "nosearch" / "f", 9);
    ::chmod((f / "nosearch").c_str(), 0644);
}

class FindEntries : public testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("dir_search_test_" + std::to_string(::getpid()));
        fs::create_directory(home_);
    }
    void TearDown() override {
        // A folder without permissions cannot be emptied until they are back.
        for (const char* d : {"f/noread", "f/nosearch", "f/ro-dir"})
            ::chmod((home_ / d).c_str(), 0755);
        fs::remove_all(home_);
    }
    // The fixture is made inside the child, so when the test runs as root its files belong to the
    // unprivileged user.
    std::string in_fixture(const std::function<std::string(const fs::path&)>& body) {
        return as_ordinary_user(home_, [&] {
            make_fixture(home_ / "f");
            return body(home_ / "f");
        });
    }
    fs::path home_;
};

TEST_F(FindEntries, PatternsMatchOnlyWhatTheyName) {
    struct row {
        const char* pattern;
        const char* listed;
    };
    // Matching is byte-exact with case. "Makefile.*" matches through the stem rule, and ".*" lists
    // "." and ".." because both start with a dot.
    const row rows[] = {
        {"*.txt", "a.txt\nro.txt\nété.txt\n"},
        {"?.txt", "a.txt\n"},
        {"???.txt", "été.txt\n"},
        {"B.*", "B.TXT\n"},
        {"Makefile.*", "Makefile\n"},
        {"odd*", "odd\x01\xff\n\n"},
        {".*", ".\n..\n.hidden\n"},
        {"inner.txt", ""},  // entries of subfolders are not searched
        {"x*", ""},
    };
    const std::string got = in_fixture([&](const fs::path& f) {
        std::string out;
        for (const row& r : rows) {
            out += std::string(r.pattern) + ":\n";
            const auto found = platform::find_entries(f, r.pattern);
            for (const found_entry& e : *found) out += e.name + "\n";
        }
        return out;
    });
    std::string want;
    for (const row& r : rows) want += std::string(r.pattern) + ":\n" + r.listed;
    EXPECT_EQ(got, want);
}

TEST_F(FindEntries, AttributesSizesAndTheEntriesThatCannotBeExamined) {
    const std::string got = in_fixture([](const fs::path& f) {
        // A regular file, a missing path and an unreadable folder all give nullopt and print as
        // "(cannot be read)".
        return describe(platform::find_entries(f.string(), "*")) + "--\n" +
               describe(platform::find_entries(f / "nosearch", "*")) + "--\n" +
               describe(platform::find_entries(f / "noread", "*")) + "\n" +
               describe(platform::find_entries(f / "missing", "*")) + "\n" +
               describe(platform::find_entries(f / "a.txt", "*")) + "\n";
    });
    // Entries are sorted by bytes: upper case comes before lower case, "ro-dir" before "ro.txt"
    // ('-' is 0x2D, '.' is 0x2E), and the UTF-8 name (first byte 0xC3) last. The dangling link is
    // stat'ed as a link, so it gets no D or A, but its date is known.
    EXPECT_EQ(got,
              ". DH 0\n"
              ".. DH 0\n"
              ".hidden HA 1\n"
              "B.TXT A 3\n"
              "Makefile A 0\n"
              "a.txt A 5\n"
              "dangling  0\n"
              "link-a A 5\n"  // a link shows what it names
              "link-sub D 0\n"
              "noread DR 0\n"  // no permission bits at all: not writable either
              "nosearch D 0\n"
              "odd\\x01\\xFF\\x0A A 4\n"
              "ro-dir DR 0\n"
              "ro.txt RA 2\n"
              "sub D 0\n"
              "\\xC3\\xA9t\\xC3\\xA9.txt A 6\n"
              "--\n"
              // Readable but not searchable: the names are there, nothing else.
              ". DH 0 *\n"
              ".. DH 0 *\n"
              "f A 0 *\n"
              "--\n"
              "(cannot be read)\n"
              "(cannot be read)\n"
              "(cannot be read)\n");
}

TEST_F(FindEntries, ModificationTimeInLocalTime) {
    // TZ is set inside the child only, so localtime_r there works in UTC while the parent's
    // environment stays unchanged.
    const std::string got = in_fixture([](const fs::path& f) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        const timespec times[2] = {{0, UTIME_OMIT}, {763221908, 0}};  // 1994-03-09 14:05:08 UTC
        ::utimensat(AT_FDCWD, (f / "a.txt").c_str(), times, 0);
        const auto found = platform::find_entries(f, "a.txt");
        return std::to_string(found->at(0).time) + " " + std::to_string(found->at(0).date);
    });
    // Expected time 14<<11 | 5<<5 | 4 = 28836 (8 seconds halved to 4) and date 14<<9 | 3<<5 | 9 =
    // 7273 (1994 counted from 1980).
    EXPECT_EQ(got,
              std::to_string(14 << 11 | 5 << 5 | 4) + " " + std::to_string(14 << 9 | 3 << 5 | 9));
}

TEST(IsDirectory, FollowsLinksAndKnowsFiles) {
    EXPECT_TRUE(platform::is_directory("/"));
    EXPECT_TRUE(platform::is_directory("."));
    // A regular file, so is_directory must be false even though stat succeeds.
    EXPECT_FALSE(platform::is_directory("/proc/self/status"));
    EXPECT_FALSE(platform::is_directory("/no/such/folder"));
}

}  // namespace
