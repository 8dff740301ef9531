#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/directory.h"
#include "platform/wide.h"

namespace {

TEST(CurrentDirectory, InUtf8AndARootEndsInItsSeparator) {
    wchar_t here[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, here), 0u);
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // A name that the ANSI functions would lose.
    const std::wstring folder = std::wstring(temp) + L"\u65E5\u00E9\U0001F600";
    ::CreateDirectoryW(folder.c_str(), nullptr);

    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
    EXPECT_EQ(platform::current_directory(), platform::narrow(folder));
    const std::wstring root = folder.substr(0, 3);  // C:\ or the like
    ASSERT_TRUE(::SetCurrentDirectoryW(root.c_str()));
    EXPECT_EQ(platform::current_directory(), platform::narrow(root));
    EXPECT_EQ(platform::current_directory()->back(), platform::path_separator);

    ::SetCurrentDirectoryW(here);
    ::RemoveDirectoryW(folder.c_str());
}

struct ended_run {
    std::string out;
    DWORD code = 0;
};

// Delivers a console event the way the console does: a new thread of the process starting
// in the system's CtrlRoutine, which is at the same address in every process.
bool send_console_event(HANDLE process, DWORD event) {
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    if (routine == nullptr) return false;
    const HANDLE thread = ::CreateRemoteThread(
        process, nullptr, 0, routine, reinterpret_cast<void*>(ULONG_PTR{event}), 0, nullptr);
    if (thread == nullptr) return false;
    ::CloseHandle(thread);
    return true;
}

// Starts the probe, sends it the event once it is ready and collects what it wrote and
// how it ended.
ended_run end_probe(const char* mode, DWORD event) {
    wchar_t self[MAX_PATH];
    std::wstring probe(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    probe = probe.substr(0, probe.find_last_of(L"\\/") + 1) + L"exit_hooks_probe.exe";
    std::wstring command = L"\"" + probe + L"\" " + platform::widen(mode);

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    EXPECT_TRUE(::CreatePipe(&out_read, &out_write, &inherited, 1 << 16));
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out_write;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    ended_run r;
    const bool started = ::CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &si, &pi);
    ::CloseHandle(out_write);
    EXPECT_TRUE(started);
    if (!started) return r;
    char c;
    DWORD got = 0;
    while (r.out.find("ready\n") == std::string::npos &&
           ::ReadFile(out_read, &c, 1, &got, nullptr) && got == 1)
        r.out += c;
    EXPECT_TRUE(send_console_event(pi.hProcess, event));
    if (::WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0)
        ::TerminateProcess(pi.hProcess, 1);
    char buf[256];
    while (::ReadFile(out_read, buf, sizeof buf, &got, nullptr) && got > 0) r.out.append(buf, got);
    ::GetExitCodeProcess(pi.hProcess, &r.code);
    ::CloseHandle(out_read);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    return r;
}

TEST(ExitHooks, AConsoleEventRunsTheHooksLastFirstAndEndsTheProcess) {
    const struct {
        const char* mode;
        DWORD event;
        const char* out;
    } rows[] = {
        {"hooked", CTRL_C_EVENT, "ready\nhook 2\nlast hook\n"},
        {"hooked", CTRL_BREAK_EVENT, "ready\nhook 21\nlast hook\n"},
        {"hooked", CTRL_CLOSE_EVENT, "ready\nhook 15\nlast hook\n"},
        // A held stage runs to its end first, the window's closing included, which would
        // end the process as soon as the handler returned.
        {"held", CTRL_C_EVENT, "ready\nreleased\nhook 2\nlast hook\n"},
        {"held", CTRL_CLOSE_EVENT, "ready\nreleased\nhook 15\nlast hook\n"},
    };
    for (const auto& r : rows) {
        const ended_run run = end_probe(r.mode, r.event);
        EXPECT_EQ(run.out, r.out) << r.mode << " " << r.event;
        EXPECT_EQ(run.code, 0xC000013Au) << r.mode << " " << r.event;
    }
}

}  // namespace
