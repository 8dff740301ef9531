/*
 * Parses zema's command line, works out the decimal expansion of the fraction and writes its
 * digits to a file, each failure with its own exit code. run rejects a denominator of 0. It takes
 * the digit count from -n or from the natural length before calling write_digits. write_digits
 * refuses an existing regular file without -f and checks free space. It then streams digits from a
 * digit_source in 1 MiB blocks into a platform::output_file, committing only after every write
 * succeeded and abandoning the file otherwise.
 */
#include "zema/cli.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/messages.h"
#include "platform/files.h"
#include "zema/expansion.h"

namespace zema {
namespace {

constexpr const char* usage_text =
    "zema writes the decimal digits of a fraction, one natural period, to DIGITS.RF.\n"
    "\n"
    "Usage: zema [-n COUNT] [-o PATH] [-f] [--] NUMERATOR DENOMINATOR\n"
    "\n"
    "  -n COUNT    exactly COUNT digits instead of one period (0 to 4294967295)\n"
    "  -o PATH     write to PATH instead of DIGITS.RF in the current folder\n"
    "  -f          replace an existing file (it may be the only copy of a long period)\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n"
    "  --          ends the options: what follows are the two numbers\n"
    "\n"
    "NUMERATOR and DENOMINATOR are whole numbers from 0 to 4294967295 (the denominator\n"
    "not 0). The file holds the digits after the point, one ASCII digit a byte, with no\n"
    "header and no line end: for 1 7 the six bytes 142857. Digits before the period\n"
    "(a denominator with the factors 2 or 5) come first; a fraction that ends gives its\n"
    "digits up to the end. zema-s and adngram read the file.\n"
    "\n"
    "Exit codes: 0 done, 1 the file cannot be written (an older one is kept), 2 bad\n"
    "arguments, 3 a denominator of 0, 4 no room on the disk, 5 the file exists (no -f),\n"
    "6 a whole number has no digits after the point (give -n to write zeros).\n";

constexpr suite::program_messages messages{
    "zema", 12, "zema [-n COUNT] [-o PATH] [-f] [--] NUMERATOR DENOMINATOR", usage_text};

std::string digits_text(std::uint64_t n) {
    // 1 gives "1 digit"; every other count, 0 included, gives "digits".
    return std::to_string(n) + (n == 1 ? " digit" : " digits");
}

// What the line after the work says about the period.
std::string period_text(const expansion& e) {
    std::string text;
    if (e.period == 0) {
        // A period of 0 with no pre-period means the remainder was 0. Otherwise the fraction ends,
        // for example 1/8 gives "it ends after 3 digits (no period)".
        text = e.pre_period == 0 ? "a whole number" : "it ends after " + digits_text(e.pre_period);
        return text + " (no period)";
    }
    // Example: 1/28 gives "period 6 digits, after 2 digits before it".
    text = "period " + digits_text(e.period);
    if (e.pre_period > 0) text += ", after " + digits_text(e.pre_period) + " before it";
    return text;
}

// Writes count digits of e to path, whole or not at all.
int write_digits(const options& o, const expansion& e, std::uint64_t count) {
    const std::string shown = suite::quoted(o.path);
    const platform::file_kind kind = platform::facts_of(o.path).kind;
    const bool regular = kind == platform::file_kind::regular;
    // Only a regular file counts as existing. Other kinds, such as a pipe, go on to open.
    if (regular && !o.force) {
        messages.error(shown + " exists and was not replaced");
        messages.note("It may be the only copy of a long period: name another file with -o PATH,");
        messages.note("or give -f to replace it.");
        return exit_exists;
    }
    // One byte is written per digit, so count is compared with the free bytes. When free_space_for
    // gives no value, no check is made.
    if (kind == platform::file_kind::missing || regular) {
        const auto room = platform::free_space_for(o.path);
        if (room && count > *room) {
            messages.error(digits_text(count) + " do not fit: the disk of " + shown + " has " +
                           std::to_string(*room) + " bytes free");
            return exit_no_room;
        }
    }
    platform::output_file out;
    if (!out.open(o.path)) {
        // errno is saved at once, because building the message calls functions that may change it.
        const int saved = errno;
        messages.error("Cannot create " + shown + " (" +
                       (saved == ENXIO ? std::string("it is a pipe that nobody reads")
                                       : std::string(std::strerror(saved))) +
                       ")");
        return exit_file;
    }
    // Starting from the remainder (numerator mod denominator) leaves out the whole part, so only
    // digits after the point are written.
    digit_source digits(e.remainder, e.denominator);
    // Large blocks: the division keeps up with any disk.
    std::vector<char> block(1 << 20);
    bool ok = true;
    for (std::uint64_t left = count; ok && left > 0;) {
        // The last block is shorter: 2,500,000 digits go out as 1,048,576, then 1,048,576, then
        // 402,848.
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        digits.next(block.data(), n);
        ok = out.write(block.data(), n);
        left -= n;
    }
    // commit runs only when every write succeeded. On any failure the file is abandoned, so the
    // path keeps its earlier contents.
    if (!ok || !out.commit()) {
        out.abandon();
        messages.error("Cannot write " + shown + " (" + std::strerror(out.error()) + ")");
        messages.note("Nothing was written; an older file of that name is as it was.");
        return exit_file;
    }
    return exit_ok;
}

}  // namespace

std::string read_options(int argc, const char* const* argv, options& out) {
    suite::command_line line;
    if (std::string complaint = suite::read_command_line(argc, argv, "f", "no", line);
        !complaint.empty())
        return complaint;
    out.help = line.help;
    out.version = line.version;
    // Any letter other than f and n is taken as -o. A repeated option overwrites the earlier
    // value.
    for (const auto& [letter, value] : line.options) {
        if (letter == 'f') {
            out.force = true;
        } else if (letter == 'n') {
            std::uint32_t count = 0;
            if (std::string complaint =
                    suite::read_number_argument("Digit count", value, UINT32_MAX, count);
                !complaint.empty())
                return complaint;
            out.count = count;
        } else {
            if (value.empty()) return "Option -o needs a file name";
            out.path = value;
        }
    }
    // Help and version skip the operand checks, so they need no numbers.
    if (out.help || out.version) return "";
    const auto& numbers = line.operands;
    if (numbers.size() != 2) return "Give a NUMERATOR and a DENOMINATOR, and nothing more";
    if (std::string complaint =
            suite::read_number_argument("Numerator", numbers[0], UINT32_MAX, out.numerator);
        !complaint.empty())
        return complaint;
    return suite::read_number_argument("Denominator", numbers[1], UINT32_MAX, out.denominator);
}

int run(int argc, const char* const* argv) {
    platform::writes_fail_past_size_limit();
    options o;
    const std::string complaint = read_options(argc, argv, o);
    if (const auto code = messages.settle(complaint, o.help, o.version, exit_usage)) return *code;
    if (o.denominator == 0) {
        messages.error("A denominator of 0 makes no fraction");
        return exit_zero;
    }
    const expansion e = describe(o.numerator, o.denominator);
    // A -n of 0 still counts as given. It writes an empty file and skips the whole-number error
    // below, which 14/7 without -n would hit.
    const std::uint64_t count = o.count ? *o.count : e.natural_length();
    if (count == 0 && !o.count) {
        messages.error(std::to_string(o.numerator) + "/" + std::to_string(o.denominator) +
                       " is a whole number: it has no digits after the point");
        messages.note("Give -n COUNT to write that many zeros all the same.");
        return exit_no_digits;
    }
    if (const int code = write_digits(o, e, count); code != exit_ok) return code;
    // The report comes only after write_digits has committed the file.
    messages.report("%s: %s of %u/%u after the point; %s.\n", console::name_text(o.path).c_str(),
                    digits_text(count).c_str(), o.numerator, o.denominator, period_text(e).c_str());
    return exit_ok;
}

}  // namespace zema
