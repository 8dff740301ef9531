// Ends by a console event for the exit hook tests: says "ready" when the hooks are in
// place, then waits to be ended. "held" first holds the events for a moment.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/exit_hooks.h"
#include "platform/wide.h"

namespace {

void say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    platform::utf8_arguments(argc, argv);
    platform::add_signal_hook([] { say("last hook\n"); });
    platform::add_signal_hook(
        [] { say("hook " + std::to_string(platform::ending_signal()) + "\n"); });
    if (argc > 1 && std::strcmp(argv[1], "held") == 0) {
        platform::signals_held held;
        say("ready\n");
        ::Sleep(500);
        say("released\n");
    } else {
        say("ready\n");
    }
    ::Sleep(10000);
    say("not ended\n");
    return 0;
}
