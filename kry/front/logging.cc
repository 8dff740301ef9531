// The run's entry in KRY.LOG, and what the trace in STAT.LOG tells on the screen.
#include "kry/front/stages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/exit_codes.h"
#include "platform/clock.h"

using namespace cp437::literals;

namespace kry {
namespace {

// Whether waiting for another run's trace is shown: the working screen of the
// interactive run has no line for it.
bool show_waits = false;

void say_waiting_for_stat_log() {
    if (show_waits)
        console::print("\n■ >> Waiting for STAT.LOG: another run is adding its trace."_cp);
    console::flush();
}

}  // namespace

// STAT.LOG holds every plaintext byte in the clear and grows by kilobytes per byte:
// it is written only when asked for, KRY_STAT=on. Unset, off or anything else, the run
// neither opens nor writes it.
bool stat_log_wanted() {
    const char* v = std::getenv("KRY_STAT");
    return v != nullptr && std::strcmp(v, "on") == 0;
}

void tell_stat_log_waits(platform::text_log& log, bool shown) {
    show_waits = shown;
    log.on_wait(say_waiting_for_stat_log);
}

// Writes the run's entry once; later calls tell how that went.
bool driver::write_log_entry() {
    if (logged) return *logged;
    log_entry += log_footer(platform::local_now(), process_time_of(start_ticks, end_ticks));
    logged = log_file.append(log_entry);
    return *logged;
}

// Logged before the input is touched: a run killed while it overwrites the input has
// its key number and pad size recorded, and one that cannot log keeps its input.
void driver::log_run() {
    if (write_log_entry()) return;
    const int saved_errno = errno;
    start_late_error();
    console::print("■ Error: Cannot write file < %s > (%s)\n"_cp, usage_log_name,
                   why_not_opened(saved_errno));
    console::print_names("         The run itself is complete: < %s > was written.\n", {out_name});
    console::print_names("         < %s > is kept, neither overwritten nor deleted.\n", {in_name});
    abnormal_end(exit_usage_log_write, __LINE__);
}

}  // namespace kry
