// Last-moment cleanup for a process killed by a signal (Ctrl-C, hang-up, termination).
#pragma once

namespace platform {

// Registers a hook run, in reverse order of registration, when a terminating signal
// arrives; the signal then takes its default action. Hooks must be async-signal-safe
// (restore the terminal, unlink a file, zero memory). At most 8 hooks.
void add_signal_hook(void (*hook)());

}  // namespace platform
