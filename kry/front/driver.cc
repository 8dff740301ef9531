// The order of kry's stages, and the run around them: the key wiped on every way out.
#include "kry/front/driver.h"

#include "cli/run_exit.h"
#include "console/console.h"
#include "kry/front/exit_codes.h"
#include "kry/front/report.h"
#include "kry/front/stages.h"
#include "platform/exit_hooks.h"
#include "platform/files.h"

namespace kry {

void driver::report() {
    if (cmdline_run) {
        shutdown_report(process_time_of(start_ticks, end_ticks), cwd_path);
    } else {
        closing_screen();
    }
}

int driver::run(int argc, char** argv) {
    read_command_line(argc, argv);
    open_key_file();
    take_directive();
    check_key_divisors();
    open_files();
    set_plain_bytes();
    if (cipher_mode) {
        encipher_run();
    } else {
        decipher_run();
    }
    {
        // Once the output is in place the run finishes what it started: a signal now
        // would leave the input half overwritten under its name, and the run unlogged.
        platform::signals_held held;
        log_run();
        consume_input();
        console::flush();
    }
    report();
    log_file.close();
    stat_file.close();
    return exit_ok;
}

int run(int argc, char** argv) {
    platform::writes_fail_past_size_limit();
    static bool hooked = false;
    if (!hooked) {
        platform::add_signal_hook(wipe_keys_on_signal);
        hooked = true;
    }
    int code;
    {
        driver d;
        code = suite::exit_code_of([&] { return d.run(argc, argv); });
    }
    wipe_key(KRY_KEYS);
    return code;
}

}  // namespace kry
