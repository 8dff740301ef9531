#include "adngram/compiler.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "adngram/gap_count.h"
#include "cli/arguments.h"
#include "format/decimal.h"
#include "cli/foreign_output.h"
#include "cli/manual.h"
#include "console/console.h"
#include "console/cp437.h"
#include "platform/files.h"

using namespace cp437::literals;

namespace adngram {
namespace {

constexpr const char* digits_name = "DIGITS.RF";
constexpr const char* table_name = "ADN-GRAM.RF";
constexpr const char* title = "                         Address-Distance N-Grams\n\n";

constexpr const char* help_text =
    "Usage: adngram         (in a folder holding DIGITS.RF; no arguments)\n"
    "\n"
    "Asks one Maximum Address Difference (M.A.D.) per digit 0 to 9, counts for each\n"
    "digit and each gap from 1 to its maximum how often two successive occurrences of\n"
    "the digit in DIGITS.RF lie that gap apart, shows the table and writes it to\n"
    "ADN-GRAM.RF.  The maxima come from page 2 of zema-s's statistics.  Answers may\n"
    "come from a pipe, one a line.  --version shows the version.  See " SUITE_PAGE("adngram") ".\n";

// A reply has room for 79 characters; the rest of a longer line is read and dropped.
constexpr std::size_t reply_max = 79;

mad_table ask_mad_values() {
    console::clear_home();
    console::print("           Select Digit Address Differential N-Gram Compiler\n");
    console::print("\nPlease enter the data from the DDDDDDD column statistics (page 2) of\n");
    console::print("either the ZEMA.EXE, or ZEMA-S.EXE program.\n");
    console::print("Data is read from the file %s, so you may be required to rename\n",
                   digits_name);
    console::print("the file DIGITS.RFR to %s if you have just run ZEMA-S.EXE\n\n", digits_name);
    console::print("Please enter the Maximum Address Difference for each digit 0 -> 9\n\n\n");
    mad_table mad{};
    for (int k = 0; k < digit_count; ++k) {
        console::print("Digit %3d", k);
        console::print(" ......... M.A.D. = ");
        mad[static_cast<std::size_t>(k)] =
            suite::parse_decimal(console::read_line(reply_max).text).low16();
    }
    return mad;
}

// The file is written in text mode: every line end becomes CR LF.
bool write_text(platform::output_file& out, std::string_view text) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return out.write(crlf.data(), crlf.size());
}

int compile(const mad_table& mad) {
    // A folder holds no digits and is refused like a missing file. A pipe or a device
    // (a link to /dev/zero, say) could keep the count waiting or going for ever.
    platform::file digits;
    const platform::opened opened =
        platform::open_regular(digits, digits_name, platform::file::access::read);
    if (opened == platform::opened::not_regular) {
        console::errors_follow();
        console::print("■ Error: File < %s > is no regular file (a pipe or a device)\n"_cp,
                       digits_name);
        console::print("         Please put the digits into a file of that name.\n");
        return exit_not_regular;
    }
    if (opened != platform::opened::ok) {
        console::errors_follow();
        console::print("Error: Cannot open file < %s > for READING\n", digits_name);
        return exit_open_failed;
    }
    // The table takes the name ADN-GRAM.RF only when it is complete: a failed run
    // leaves the previous one as it was.
    platform::output_file table;
    if (!table.open(table_name)) {
        const int error = errno;
        console::errors_follow();
        console::print("Error: Cannot open file < %s > for WRITING\n", table_name);
        // A pipe that nobody reads is not waited for.
        if (error == ENXIO) console::print("         (it is a pipe that nobody reads)\n");
        return exit_open_failed;
    }

    gap_count count(mad);
    if (!count_file(digits, count)) {
        const int error = errno;
        console::errors_follow();
        console::print("■ Error: Cannot read file < %s >: %s\n"_cp, digits_name,
                       std::strerror(error));
        console::print("         %s was not changed.\n", table_name);
        return exit_read_failed;
    }

    bool written = write_text(table, title);
    for (int d = 0; d < digit_count; ++d) {
        console::write(digit_lines(count, d, table_for::screen));
        written = write_text(table, digit_lines(count, d, table_for::file)) && written;
    }
    if (!(written && table.commit())) {
        const int error = table.error() != 0 ? table.error() : errno;
        // Another user may have put a file in the way since the run began.
        if (const suite::foreign_output why = suite::foreign_output_at(table_name);
            why != suite::foreign_output::none) {
            suite::tell_foreign_output(table_name, why, "adngram");
            return exit_foreign_table;
        }
        console::errors_follow();
        console::print("■ Error: Cannot write file < %s >: %s\n"_cp, table_name,
                       std::strerror(error));
        console::print("         An older %s, if any, was kept.\n", table_name);
        return exit_write_failed;
    }
    return exit_ok;
}

}  // namespace

int run(int argc, char** argv) {
    if (const auto code = suite::no_arguments(argc, argv, "adngram", help_text, exit_usage))
        return *code;
    platform::writes_fail_past_size_limit();
    // Before the questions: their answers would be lost.
    if (const suite::foreign_output why = suite::foreign_output_at(table_name);
        why != suite::foreign_output::none) {
        suite::tell_foreign_output(table_name, why, "adngram");
        return exit_foreign_table;
    }
    const mad_table mad = ask_mad_values();
    console::clear_home();
    console::print("%s", title);
    return compile(mad);
}

}  // namespace adngram
