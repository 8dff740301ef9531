// Last-moment cleanup for a process killed by a signal (Ctrl-C, hang-up, termination;
// on Windows Ctrl-C, Ctrl-Break and closing the console window).
#pragma once

#include <csignal>

namespace platform {

// Registers a hook run, in reverse order of registration, when a terminating signal
// arrives; the signal then takes its default action (on Windows the process ends with
// STATUS_CONTROL_C_EXIT). Hooks must be async-signal-safe (restore the terminal,
// unlink a file, zero memory). At most 8 hooks.
void add_signal_hook(void (*hook)());

// The signal whose hooks are running now; 0 outside them. On Windows: SIGINT for
// Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for a closed window, logoff or shutdown.
int ending_signal();

// While one exists, the terminating signals wait: a stage that must not be cut half-way
// (overwriting a consumed file, removing it, logging the run) runs to its end, and a
// signal that came meanwhile takes effect when the last one is destroyed.
class signals_held {
  public:
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

  private:
#ifndef _WIN32
    sigset_t before_;
#endif
};

}  // namespace platform
