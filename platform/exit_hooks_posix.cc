/*
 * Runs the registered cleanup hooks, newest first, when a terminating signal arrives, then
 * restores the default action and raises the signal again so that the process ends as the signal
 * would end it. The first add_signal_hook installs one handler for every listed signal, with all
 * of them masked while it runs, so a second signal cannot interrupt the hooks. signals_held blocks
 * the same signals and restores the earlier mask, delivering any signal that is pending.
 */
#include <csignal>

#include "platform/exit_hooks.h"

namespace platform {
namespace {

constexpr int max_hooks = 8;
void (*hooks[max_hooks])();
volatile std::sig_atomic_t hook_count = 0;
volatile std::sig_atomic_t current_signal = 0;
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void on_signal(int sig) {
    current_signal = sig;
    for (int i = hook_count - 1; i >= 0; --i) hooks[i]();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void add_signal_hook(void (*hook)()) {
    if (hook_count == 0) {
        for (int sig : handled_signals) {
            struct sigaction sa {};
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            for (int s : handled_signals) sigaddset(&sa.sa_mask, s);
            sigaction(sig, &sa, nullptr);
        }
    }
    if (hook_count < max_hooks) {
        hooks[hook_count] = hook;
        hook_count = hook_count + 1;
    }
}

int ending_signal() {
    return current_signal;
}

signals_held::signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : handled_signals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before_);
}

signals_held::~signals_held() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace platform
