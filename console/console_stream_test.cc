// The console with standard output and input redirected: runs the probe program with a
// given input and environment and checks the exact bytes it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct run_result {
    std::string out;
    int status = -1;  // exit code, or -1 when the probe did not end in time
};

// Runs the probe with args, stdin fed from input (closed when there is none) and
// CP437_OUTPUT set to cp437_output (unset when null).
run_result run_probe(std::vector<std::string> args, std::optional<std::string> input,
                     const char* cp437_output = nullptr) {
    char path[] = "/tmp/console_stream_test_XXXXXX";
    const int in = mkstemp(path);
    EXPECT_GE(in, 0);
    unlink(path);
    if (input) {
        EXPECT_EQ(write(in, input->data(), input->size()), ssize_t(input->size()));
    }
    lseek(in, 0, SEEK_SET);

    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (input)
            dup2(in, 0);
        else
            close(0);
        dup2(out[1], 1);
        close(in);
        close(out[0]);
        close(out[1]);
        if (cp437_output)
            setenv("CP437_OUTPUT", cp437_output, 1);
        else
            unsetenv("CP437_OUTPUT");
        args.insert(args.begin(), CONSOLE_PROBE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in);
    close(out[1]);

    run_result r;
    pollfd p{out[0], POLLIN, 0};
    char buf[4096];
    // A probe that waits for a key that never comes is a failure, not a hung test.
    while (poll(&p, 1, 10000) > 0) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, n);
    }
    close(out[0]);
    int status;
    pid_t done = 0;
    for (int ms = 0; ms < 10000 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++ms) usleep(1000);
    if (done != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return r;
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(console_stream, printed_bytes_pass_through_as_utf8_or_raw) {
    const std::string utf8 = "A\u25BA\u25C4\u25A0\u2550\t|\b|\a\r\n\u2190\u2302 |\n42-x\n";
    const std::string raw("A\x10\x11\xFE\xCD\t|\b|\a\r\n\x1b\x7f\x00|\n42-x\n", 22);
    const struct {
        const char* cp437_output;
        const std::string& expected;
    } cases[] = {{nullptr, utf8}, {"0", utf8}, {"1", raw}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp437_output ? c.cp437_output : "unset");
        const run_result r = run_probe({"stream"}, "", c.cp437_output);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.expected);  // and no cursor moves or clearing
    }
}

TEST(console_stream, lines_are_read_up_to_lf_and_no_further_until_the_end) {
    const struct {
        const char* input;
        const char* max;
        const char* count;
        const char* expected;
    } cases[] = {
        {"first\r\nsecond line\nthird", "6", "4",
         "[first]\n[second] too long\n[third] (end)\n[] (end)\nrest []\n"},
        {"one\ntwo\nthree\n", "10", "1", "[one]\nrest [two\nthree\n]\n"},
        {"abcdef\r\nx", "6", "1", "[abcdef]\nrest [x]\n"},
        {"a\rb\r\r\n", "10", "1", "[a\rb\r]\nrest []\n"},
        {"", "10", "2", "[] (end)\n[] (end)\nrest []\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const run_result r = run_probe({"lines", c.max, c.count}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(console_stream, key_calls_never_wait_at_end_of_input) {
    const std::string after_keys = "waiting 1\nkey 1A\necho 1A\nline []\n";
    const struct {
        std::optional<std::string> input;
        std::string expected;
    } cases[] = {
        {"a\nb\n", "waiting 1\nkey 61\n(_)\b\bb\necho 62\n" + after_keys},
        // A key is a whole line: the rest of it is dropped, an empty line is Enter.
        {"abc\nd\n\ne\n",
         "waiting 1\nkey 61\n(_)\b\bd\necho 64\nwaiting 1\nkey 65\necho 1A\nline []\n"},
        {"x\r\n\r\n", "waiting 1\nkey 78\n(_)\b\b\r\necho 0D\n" + after_keys},
        {"ab", "waiting 1\nkey 61\n(_)\b\b\necho 1A\n" + after_keys},
        {"", "waiting 1\nkey 1A\n(_)\b\b\necho 1A\n" + after_keys},
        {std::nullopt, "waiting 1\nkey 1A\n(_)\b\b\necho 1A\n" + after_keys},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input ? "input \"" + *c.input + "\"" : "no standard input");
        const run_result r = run_probe({"keys"}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(console_stream, exit_from_inside_the_program_still_writes_everything) {
    const run_result r = run_probe({"stream", "exit"}, "");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "42-x\n");
}

}  // namespace
