#include <windows.h>

#include <csignal>

#include "platform/exit_hooks.h"

namespace platform {
namespace {

// What ends a process whose console asked it to stop, as the system's own handler
// does; cmd shows it as -1073741510.
constexpr UINT control_c_exit = 0xC000013A;

constexpr int max_hooks = 8;
void (*hooks[max_hooks])();
volatile LONG hook_count = 0;
volatile LONG current_signal = 0;

// The console's handler runs on a thread of its own, beside the program's: the holds,
// the event that waits for them and the decision to end are taken under this lock.
SRWLOCK lock = SRWLOCK_INIT;
int holds = 0;
int waiting_signal = 0;  // an event that came while held
bool ending = false;

int signal_of(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:
            return SIGTERM;  // the window closed, the user logged off, the system shuts down
    }
}

[[noreturn]] void end_process(int sig) {
    current_signal = sig;
    for (LONG i = hook_count - 1; i >= 0; --i) hooks[i]();
    // No exit handlers and no stream flushing, as after a signal's default action: the
    // program's own thread is still running and may hold any lock.
    ::TerminateProcess(::GetCurrentProcess(), control_c_exit);
    for (;;) ::Sleep(INFINITE);
}

BOOL WINAPI on_console_event(DWORD event) {
    const int sig = signal_of(event);
    ::AcquireSRWLockExclusive(&lock);
    const bool held = holds > 0 && !ending;
    if (held) {
        if (waiting_signal == 0) waiting_signal = sig;
    } else {
        ending = true;
    }
    ::ReleaseSRWLockExclusive(&lock);
    if (!held) end_process(sig);
    // Returning from the handler ends the process at once for a closed window, logoff or
    // shutdown: those wait here for the last hold, which ends the process itself (the
    // system gives up waiting after some seconds).
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        for (;;) ::Sleep(INFINITE);
    return TRUE;
}

// Once, whether a hook or a hold comes first.
void handle_console_events() {
    static volatile LONG installed = 0;
    if (::InterlockedExchange(&installed, 1) == 0) ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace

void add_signal_hook(void (*hook)()) {
    handle_console_events();
    if (hook_count < max_hooks) {
        hooks[hook_count] = hook;
        ::InterlockedIncrement(&hook_count);
    }
}

int ending_signal() {
    return current_signal;
}

signals_held::signals_held() {
    handle_console_events();
    ::AcquireSRWLockExclusive(&lock);
    const bool too_late = ending;
    if (!too_late) ++holds;
    ::ReleaseSRWLockExclusive(&lock);
    // The process is being ended on the handler's thread: the stage that wanted to start
    // must not begin at all.
    if (too_late)
        for (;;) ::Sleep(INFINITE);
}

signals_held::~signals_held() {
    ::AcquireSRWLockExclusive(&lock);
    int sig = 0;
    if (--holds == 0 && waiting_signal != 0) {
        sig = waiting_signal;
        ending = true;
    }
    ::ReleaseSRWLockExclusive(&lock);
    if (sig != 0) end_process(sig);
}

}  // namespace platform
