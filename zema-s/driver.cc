#include "zema-s/driver.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "cli/arguments.h"
#include "format/decimal.h"
#include "cli/foreign_output.h"
#include "cli/manual.h"
#include "cli/run_exit.h"
#include "console/console.h"
#include "console/cp437.h"
#include "platform/files.h"
#include "zema-s/division.h"
#include "zema-s/exit_codes.h"
#include "zema-s/feed.h"
#include "zema-s/outputs.h"
#include "zema-s/paging.h"
#include "zema-s/statistics.h"

using namespace cp437::literals;

namespace zema_s {
namespace {

// Typed numbers are read into a buffer of 19 characters; the rest of a longer line is
// dropped.
constexpr std::size_t answer_max = 19;

suite::decimal read_decimal() {
    return suite::parse_decimal(console::read_line(answer_max).text);
}

std::uint32_t read_number() {
    return read_decimal().low32();
}

// The numerator and the denominator are 32-bit numbers that the files show signed:
// -2147483648 to -1 stand for 2147483648 to 4294967295, as they always did.
constexpr std::int64_t fraction_part_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t fraction_part_max = std::numeric_limits<std::uint32_t>::max();

int read_upper_key() {
    const int k = console::read_key_echo();
    return k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k;
}

class driver {
  public:
    int run();

  private:
    bool dialogue();
    std::uint32_t read_fraction_part(const char* prompt, const char* what);
    void restart();
    void divide();
    [[noreturn]] void stop_wrapped(std::uint32_t j, std::uint32_t out, page_display& display);
    [[noreturn]] void stop_unreadable(std::uint32_t j, page_display& display);
    [[noreturn]] void stop_write_failed(page_display* display);
    [[noreturn]] void stop_lock_busy(const std::string& holder);
    void put_in_place();
    void finish_files();

    feed_file fin;
    run_files files;
    fed_division division;
    period_statistics stats;
    display_settings settings;  // WAIT_FLAG, WAIT_DELAY, flag and ponly keep their
                                // values when the dialogue starts again
    std::uint32_t top = 0;
    std::uint32_t divisor = 0;
    std::uint32_t length = 0;
};

// Asks for the numerator or the denominator until the answer fits 32 bits. Taken whole,
// never cut to its low bits: at the keyboard a number that does not fit is asked for
// again; from a script it ends the run, since the answers after it would be taken for
// the wrong questions.
std::uint32_t driver::read_fraction_part(const char* prompt, const char* what) {
    for (;;) {
        console::print("%s", prompt);
        const console::line answer = console::read_line(answer_max);
        const suite::decimal d = suite::parse_decimal(answer.text);
        if (d.within(fraction_part_min, fraction_part_max)) return d.low32();
        if (console::keyboard_is_terminal()) {
            console::print_names("\a■ < %s > does not fit: "_cp, {answer.text});
            console::print("give a number from %" PRId64 " to %" PRId64 ".\n", fraction_part_min,
                           fraction_part_max);
            continue;
        }
        console::errors_follow();
        console::print("\n");
        console::print_names("■ Error: The %s < %s > does not fit 32 bits.\n"_cp,
                             {what, answer.text});
        console::print("         Numbers from %" PRId64 " to %" PRId64
                       " fit; nothing was written.\n",
                       fraction_part_min, fraction_part_max);
        suite::end_run(exit_number_too_large);
    }
}

// One pass of the dialogue; false when it must start again.
bool driver::dialogue() {
    console::clear_home();
    console::print("%22sThe Quotra V. 2.71\n", "");
    console::print("%16s-----------------------------------\n\n", "");

    const feed_file::opened feed = fin.open(RF_DIGITS);
    if (feed == feed_file::opened::not_regular) {
        console::errors_follow();
        console::print("■ Error: File < %s > is no regular file (a pipe or a device)\n"_cp,
                       RF_DIGITS);
        console::print("         Please put the feed digits into a file of that name.\n");
        suite::end_run(exit_feed_not_regular);
    }
    if (feed != feed_file::opened::ok) {
        console::errors_follow();
        console::print("Error: Cannot open file < %s > for reading\n", RF_DIGITS);
        console::print("Run the program ZEMA.EXE first to create a natural decimal period.\n");
        console::print(
            "In this suite, zema NUMERATOR DENOMINATOR writes one (for example: zema 1 97).\n");
        suite::end_run(exit_open_failed);
    }
    for (const char* name : {RFR_DIGITS, RFR_FRACTIONS, RF_ADDRESSES}) {
        if (const suite::foreign_output why = suite::foreign_output_at(name);
            why != suite::foreign_output::none) {
            suite::tell_foreign_output(name, why, "zema-s");
            suite::end_run(exit_foreign_output);
        }
    }
    if (const char* failed = files.open()) {
        const int error = errno;
        console::errors_follow();
        console::print("Error: Cannot open file < %s > for writing\n", failed);
        // A pipe that nobody reads is not waited for.
        if (error == ENXIO) console::print("         (it is a pipe that nobody reads)\n");
        suite::end_run(exit_open_failed);
    }

    top = read_fraction_part("Please enter the numerator: ", "numerator");
    if (top == 0) return false;  // the denominator is not asked

    divisor = read_fraction_part("Please enter the PRIME denominator: ", "denominator");

    const auto size = fin.size();
    if (!size) {
        console::errors_follow();
        console::print("\n■ Error: Cannot tell the length of file < %s >.\n"_cp, RF_DIGITS);
        suite::end_run(exit_feed_unreadable);
    }
    if (*size > std::numeric_limits<std::uint32_t>::max()) {
        // Addresses and the length are 32-bit numbers in every file and on every page.
        console::errors_follow();
        console::print("\n■ Error: File < %s > is too long: %" PRIu64 " bytes.\n"_cp, RF_DIGITS,
                       *size);
        console::print("         At most 4294967295 bytes can feed one run.\n");
        suite::end_run(exit_feed_too_long);
    }
    length = static_cast<std::uint32_t>(*size);

    console::print("Wait for keystroke before showing next page: (Y/N) ");
    settings.WAIT_FLAG = read_upper_key() == 'Y';
    if (!settings.WAIT_FLAG) {
        console::print("\nSelect wait delay: ( 0 - 100,000,000 ) ");
        settings.WAIT_DELAY = static_cast<std::int32_t>(read_number());
    } else {
        console::print("\n");
    }

    // The ten backspaces bring the cursor onto the middle blank between the brackets,
    // where the answer is typed.
    console::print("Replace digit (0-9) <   > with ■\b\b\b\b\b\b\b\b\b\b"_cp);
    // Taken whole: 4294967300 is no watch digit, not digit 4.
    const suite::decimal watch = read_decimal();
    settings.flag = watch.within(0, 9) ? watch.low32() : no_watch_digit;
    if (settings.flag != no_watch_digit) {
        console::print("Show pattern only ? (Y/N) ");
        settings.ponly = read_upper_key() == 'Y';
    }

    // A zero denominator is only found here, after all the questions.
    return top != 0 && divisor != 0;
}

void driver::restart() {
    files.abandon();
    fin.close();
    if (console::input_ended()) {
        // Starting again would only read the same empty answers, for ever.
        console::errors_follow();
        console::print("\n■ Error: Standard input ended before a numerator and a denominator\n"_cp);
        console::print("         other than 0 were given.\n");
        suite::end_run(exit_no_answers);
    }
}

void driver::stop_wrapped(std::uint32_t j, std::uint32_t out, page_display& display) {
    display.flush();
    console::errors_follow();
    console::clear_home();
    console::print("■ Error: The divisor has grown past 4294967295 and wrapped around to %" PRIu32
                   ".\n"_cp,
                   division.divisor);
    if (division.divisor == 0) {
        console::print("         The division cannot go on after address %" PRIu32 ".\n", j);
    } else {
        console::print("         The quotient at address %" PRIu32 " would be %" PRIu32
                       ", which is no decimal digit.\n",
                       j, out);
        j -= 1;
    }
    console::print(
        "         The run stops here; digits written to the output files: %" PRIu32 ".\n", j);
    fin.close();
    put_in_place();
    suite::end_run(exit_divisor_wrapped);
}

void driver::stop_unreadable(std::uint32_t j, page_display& display) {
    display.flush();
    files.abandon();
    console::errors_follow();
    console::clear_home();
    console::print("■ Error: File < %s > ended or could not be read after %" PRIu32
                   " of its %" PRIu32 " bytes.\n"_cp,
                   RF_DIGITS, j - 1, length);
    console::print("         %s, %s and %s were left as they were.\n", RFR_DIGITS, RFR_FRACTIONS,
                   RF_ADDRESSES);
    suite::end_run(exit_feed_unreadable);
}

void driver::stop_write_failed(page_display* display) {
    if (display != nullptr) display->flush();
    files.abandon();
    console::errors_follow();
    console::clear_home();
    console::print("■ Error: Cannot write the output files completely (is the disk full?).\n"_cp);
    console::print("         %s, %s and %s were left as they were.\n", RFR_DIGITS, RFR_FRACTIONS,
                   RF_ADDRESSES);
    suite::end_run(exit_write_failed);
}

void driver::stop_lock_busy(const std::string& holder) {
    console::errors_follow();
    console::clear_home();
    console::print("■ Error: The lock on this folder stayed held for %lld seconds"_cp,
                   static_cast<long long>(folder_lock_patience.count()));
    if (holder.empty())
        console::print(".\n");
    else
        console::print_names(",\n         by %s.\n", {holder});
    console::print(
        "         A run of zema-s holds it for a moment only, but anyone who may read\n");
    console::print("         the folder may take it.  The output files were left as they were:\n");
    console::print("         run zema-s again, or in a folder of your own.\n");
    suite::end_run(exit_lock_busy);
}

void say_waiting() {
    console::print("\n■ >> Waiting: another zema-s run is putting its files in place.\n"_cp);
    console::flush();
}

// The three files replace the old ones together, or the run says which did.
void driver::put_in_place() {
    files.on_wait(say_waiting);
    const run_files::outcome done = files.commit();
    if (!done.written) stop_write_failed(nullptr);
    if (done.lock_busy) stop_lock_busy(done.lock_holder);
    if (done.placed == 3) return;
    const char* const names[] = {RFR_DIGITS, RFR_FRACTIONS, RF_ADDRESSES};
    const char* const failed = names[done.stopped_at];
    // Another user may have put a file in the way since the run began.
    const suite::foreign_output why = suite::foreign_output_at(failed);
    console::clear_home();
    if (done.placed == 0 && why != suite::foreign_output::none) {
        suite::tell_foreign_output(failed, why, "zema-s");
        suite::end_run(exit_foreign_output);
    }
    console::errors_follow();
    console::print("■ Error: Only %d of the three output files could be put in place.\n"_cp,
                   done.placed);
    console::print("         %s: %s.\n", failed,
                   why != suite::foreign_output::none ? "another user's file or link"
                                                      : std::strerror(done.error));
    std::string replaced, kept;
    for (int i = 0; i < 3; ++i) {
        std::string& list = i < done.placed ? replaced : kept;
        if (!list.empty()) list += ", ";
        list += names[i];
    }
    console::print("         Replaced: %s.  Kept as they were: %s.\n",
                   replaced.empty() ? "none" : replaced.c_str(), kept.c_str());
    suite::end_run(exit_write_failed);
}

void driver::divide() {
    files.write_headers(top, divisor, settings.flag, length);

    console::cursor(24, 0);
    console::print("Press any key to start...");
    console::wait_key();
    console::clear_home();

    page_display display(settings, top, length);
    display.show_integer_part(division.start(top, divisor));
    files.write_start(division.modresult, division.divisor);

    for (std::uint32_t j = 1; j < length; ++j) {
        const std::uint32_t out = division.quotient();
        if (out > 9) {
            // A digit above 9 needs a divisor that has wrapped past 2^32; it has no
            // character, no counter and no cell, so the run stops before it.
            display.flush();
            console::write("\a\a");
            stop_wrapped(j, out, display);
        }
        files.write_digit(out);
        stats.record_digit(out, j);
        if (out == settings.flag) files.write_address(j);
        display.show_digit(out);
        display.turn_page(division.divisor);

        const int byte = fin.next();
        if (byte < 0) stop_unreadable(j, display);
        division.feed(feed_value(static_cast<unsigned char>(byte)));
        if (division.divisor == 0) stop_wrapped(j, 0, display);
        files.write_step(division.modresult, division.divisor,
                         static_cast<std::int16_t>(division.quotient()));
        if (!files.ok()) stop_write_failed(&display);
    }
    display.flush();
}

int driver::run() {
    const int code = suite::exit_code_of([this] {
        while (!dialogue()) restart();
        divide();
        fin.close();
        put_in_place();
        show_statistics(stats, division.total_digits, division.temp_divisor, division.divisor);
        return static_cast<int>(exit_ok);
    });
    // Only a run that stopped early has output left to show: the statistics end on
    // their own.
    if (code != exit_ok) console::flush();
    return code;
}

}  // namespace

constexpr const char* help_text =
    "Usage: zema-s          (in a folder holding DIGITS.RF; no arguments)\n"
    "\n"
    "Asks a numerator and a denominator and divides them one decimal digit at a time\n"
    "while the digits of DIGITS.RF are fed into the division; shows the digits page by\n"
    "page and two pages of statistics, and writes DIGITS.RFR, FRACTION.RFR and\n"
    "ADDRESS.DGT.  Answers may come from a pipe, one a line:\n"
    "    printf '1\\n7\\nn\\n0\\n4\\nn\\n' | zema-s\n"
    "NO_WAITS=1 skips the timed pauses.  --version shows the version.\n"
    "See " SUITE_PAGE("zema-s") ".\n";

int run(int argc, char** argv) {
    if (const auto code = suite::no_arguments(argc, argv, "zema-s", help_text, exit_usage))
        return *code;
    platform::writes_fail_past_size_limit();
    driver d;
    return d.run();
}

}  // namespace zema_s
