// The console with standard output and input redirected: runs the probe program with a
// given input and environment and checks the exact bytes it writes.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct run_result {
    std::string out;
    int status = -1;  // exit code, or -1 when the probe did not end in time
};

#ifdef _WIN32
// Standard input for the probe as a file (at its start) or as a pipe that ends after
// input; nothing at all when there is no input.
HANDLE input_handle(const std::optional<std::string>& input, bool as_pipe) {
    if (!input) return nullptr;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    DWORD written = 0;
    if (as_pipe) {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        EXPECT_TRUE(::CreatePipe(&read_end, &write_end, &inherited, 1 << 16));
        ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
        ::WriteFile(write_end, input->data(), static_cast<DWORD>(input->size()), &written, nullptr);
        ::CloseHandle(write_end);
        return read_end;
    }
    wchar_t dir[MAX_PATH];
    wchar_t path[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    ::GetTempFileNameW(dir, L"cst", 0, path);
    const HANDLE file =
        ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      &inherited, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    ::WriteFile(file, input->data(), static_cast<DWORD>(input->size()), &written, nullptr);
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    return file;
}

run_result run_probe_once(const std::vector<std::string>& args,
                          const std::optional<std::string>& input, const char* cp437_output,
                          bool input_as_pipe) {
    // The probe is built beside this test.
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring probe(self, n);
    probe = probe.substr(0, probe.find_last_of(L"\\/") + 1) + L"console_probe.exe";
    std::wstring command = L"\"" + probe + L"\"";
    for (const std::string& a : args) command += L" " + std::wstring(a.begin(), a.end());

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    EXPECT_TRUE(::CreatePipe(&out_read, &out_write, &inherited, 1 << 16));
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    const HANDLE in = input_handle(input, input_as_pipe);

    if (cp437_output)
        ::SetEnvironmentVariableA("CP437_OUTPUT", cp437_output);
    else
        ::SetEnvironmentVariableA("CP437_OUTPUT", nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out_write;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    const bool started = ::CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &si, &pi);
    EXPECT_TRUE(started) << "cannot start " << std::string(probe.begin(), probe.end());
    ::CloseHandle(out_write);
    if (in != nullptr) ::CloseHandle(in);
    run_result r;
    if (!started) return r;

    // A probe that waits for a key that never comes is a failure, not a hung test.
    const bool ended = ::WaitForSingleObject(pi.hProcess, 10000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(pi.hProcess, 1);
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(out_read, buf, sizeof buf, &got, nullptr) && got > 0) r.out.append(buf, got);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    if (ended) r.status = static_cast<int>(code);
    ::CloseHandle(out_read);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    return r;
}

// Runs the probe with args, stdin fed from input (none when there is none) and
// CP437_OUTPUT set to cp437_output (unset when null): once with the input in a file and
// once through a pipe, which must come out the same.
run_result run_probe(std::vector<std::string> args, std::optional<std::string> input,
                     const char* cp437_output = nullptr) {
    const run_result from_file = run_probe_once(args, input, cp437_output, false);
    const run_result from_pipe = run_probe_once(args, input, cp437_output, true);
    EXPECT_EQ(from_pipe.out, from_file.out) << "through a pipe, and from a file";
    EXPECT_EQ(from_pipe.status, from_file.status) << "through a pipe, and from a file";
    return from_file;
}
#else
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
#endif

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
