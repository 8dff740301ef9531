/*
 * Prints the end of a run. For a command-line run, shutdown_report prints the process time, then
 * where KRY.LOG was recorded, built from the current directory's path, and then the shutdown line.
 * That line ends with the date, which date_stamp_on_screen places at (12, 27). For an interactive
 * run, closing_screen clears the screen, draws a framed title box and prints the trailer in its
 * plain form.
 */
#include "kry/front/report.h"

#include "format/stamp.h"
#include "cli/trailer.h"
#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/screens.h"
#include "platform/clock.h"
#include "platform/directory.h"

using namespace cp437::literals;

namespace kry {

void date_stamp_on_screen() {
    console::cursor(12, 27);
    console::print("%s", suite::date_text(platform::local_now()).c_str());
}

void shutdown_report(const process_time& time, const std::optional<std::string>& cwd_path) {
    console::print("■ >> Process Time: %7lu seconds, %4lu minutes, %2lu hours\n"_cp,
                   static_cast<unsigned long>(time.seconds),
                   static_cast<unsigned long>(time.minutes),
                   static_cast<unsigned long>(time.hours));
    console::print("■ >> Transaction Recorded in: "_cp);
    // With no path, the log is named without one. A path that already ends in the separator, such
    // as "/", gets no second one: it gives "/KRY.LOG", while "/home/x" gives "/home/x/KRY.LOG".
    if (!cwd_path) {
        console::print("KRY.LOG (in the current directory, whose path cannot be told)\n");
    } else if (!cwd_path->empty() && cwd_path->back() == platform::path_separator) {
        console::print_names("%sKRY.LOG\n", {*cwd_path});  // a root directory
    } else {
        console::print_names("%s", {*cwd_path});
        console::print("%cKRY.LOG\n", platform::path_separator);
    }
    console::print("■ >> KRY normal shutdown on "_cp);
    date_stamp_on_screen();
    console::print("\n\n");
}

void closing_screen() {
    console::clear_home();
    const std::string line = cp437::repeat(cp437::double_line, 76);
    console::print(" ╔%s╗\n"_cp, line.c_str());
    // Eleven blanks plus the 34 characters of title_text make 45; resizing pads this to 76 so the
    // right side lines up with the 76-character rules. A longer title would be cut.
    std::string title = std::string(11, ' ') + title_text;
    title.resize(76, ' ');
    console::print(" ║%s║\n"_cp, title.c_str());
    console::print(" ║%s║\n"_cp, std::string(76, ' ').c_str());
    console::print(" ╚%s╝\n"_cp, line.c_str());
    console::print(
        "\n                            KRY normal shutdown\n\n\t        Thanks for using "
        "Veltrane!\n\n");
    SUITE_TRAILER(suite::trailer_form::plain, "kry-stat");
}

}  // namespace kry
