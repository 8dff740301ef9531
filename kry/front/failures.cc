// The error screens, the fatal-error trailer, and the reports on a run that ends
// after its output was begun.
#include "kry/front/stages.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "cli/run_exit.h"
#include "cli/trailer.h"
#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/exit_codes.h"

using namespace cp437::literals;

namespace kry {
namespace {

// What a report on the outcome of the ciphering tells.
struct outcome_facts {
    std::uint32_t byte_number;  // the byte at which the run stopped
    int error;                  // the failure's own error number; 0 when it has none
    std::int16_t key_number;
    std::uint16_t otp_size;
    const std::string& in_name;
    const std::string& out_name;
    const std::string& out_path;
};

// "■ Error: Cannot ... < file > (cause)", the cause told by the error number.
void report_cannot(const char* what, const std::string& file, int error, const char* unknown) {
    console::print("■ Error: "_cp);
    console::print_names(what, {file});
    console::print(" (%s)\n", error != 0 ? std::strerror(error) : unknown);
}

void report_read(const outcome_facts& f) {
    report_cannot("Cannot read file < %s > to its end", f.in_name, f.error,
                  "it ended early: it shrank");
}

void report_write(const outcome_facts& f) {
    report_cannot("Cannot write file < %s >", f.out_name, f.error, "cause unknown");
}

void report_trace(const outcome_facts& f) {
    report_cannot("Cannot write file < %s >", stat_log_name, f.error, "cause unknown");
}

void report_zero_divisor(const outcome_facts& f) {
    console::print("■ KRY ERROR: A divisor of key ID #%d reached 0 at byte %lu of "_cp,
                   f.key_number, static_cast<unsigned long>(f.byte_number));
    console::print_names("< %s >\n", {f.in_name});
    console::print("             The file cannot be ciphered with this key and pad size.\n");
}

void report_clear_byte(const outcome_facts& f) {
    console::print("■ KRY ERROR: Byte %lu of "_cp, static_cast<unsigned long>(f.byte_number));
    console::print_names("< %s > would be stored in the clear:\n", {f.in_name});
    console::print("             no select hit of key ID #%d met it within the one-time pad\n",
                   f.key_number);
    console::print("             of %u digits, so its cipher value would be the byte itself.\n",
                   static_cast<unsigned>(f.otp_size));
    // A fresh key carries about as much as this one did (1.23 to 1.44 MB at 1300,
    // 370 to 430 KB at 7500, 330 to 380 KB at 20000): smaller parts help, each
    // enciphered with a key of its own, never a new key for the whole file.
    console::print(
        "             A new key carries about as much at this pad size: please split\n");
#ifdef _WIN32
    console::print("             the file into parts of at most %s and encipher each part with\n",
                   f.otp_size <= otp_min ? "1 MB" : "300 KB");
    console::print(
        "             a key of its own; copy /b joins the deciphered parts (kry.txt).\n");
#else
    console::print("             the file into parts (split -b %s) and encipher each part with\n",
                   f.otp_size <= otp_min ? "1M" : "300K");
    console::print(
        "             a key of its own; cat joins the deciphered parts (README, man kry).\n");
#endif
}

void report_check(const outcome_facts& f) {
    console::print_names(
        "■ Error: File < %s > does not decipher with this key and pad size:\n"_cp, {f.in_name});
    console::print("         byte %lu would not encipher back to the value stored for it.\n",
                   static_cast<unsigned long>(f.byte_number));
    console::print("         Either the key number (#%d) or the one-time-pad size (%u) is\n",
                   f.key_number, static_cast<unsigned>(f.otp_size));
    console::print("         not the one it was enciphered with, or the file is damaged.\n");
}

void report_output_taken(const outcome_facts& f) {
    console::print_names("■ Error: Another file took the name < %s > during the run.\n"_cp,
                         {f.out_path});
    console::print("         It was not replaced (another run's output of the same name?).\n");
    console::print("         Please name another output file.\n");
}

// How a run ends once its output was begun: the engine's outcome, the exit code and
// the message that reports it.
struct outcome_row {
    cipher_status status;
    int code;
    void (*report)(const outcome_facts&);
};

constexpr outcome_row outcome_rows[] = {
    {cipher_status::ok, exit_ok, nullptr},
    {cipher_status::read_failed, exit_read_failed, report_read},
    {cipher_status::write_failed, exit_write_failed, report_write},
    {cipher_status::trace_failed, exit_trace_failed, report_trace},
    {cipher_status::zero_divisor, exit_zero_divisor_run, report_zero_divisor},
    {cipher_status::check_failed, exit_check_failed, report_check},
    {cipher_status::clear_byte, exit_clear_byte, report_clear_byte},
    // Found when the output is put in place, after the engine's ok.
    {cipher_status::ok, exit_output_taken, report_output_taken},
};

int code_of(cipher_status status) {
    for (const outcome_row& row : outcome_rows)
        if (row.status == status) return row.code;
    return exit_write_failed;  // not reached: every status has its row
}

const outcome_row& row_of(int code) {
    for (const outcome_row& row : outcome_rows)
        if (row.code == code) return row;
    return outcome_rows[2];  // not reached: every code given has its row
}

}  // namespace

// An error message starts on a clear screen; through a pipe it goes to standard error.
void error_screen() {
    console::errors_follow();
    console::clear_home();
}

[[noreturn]] void fatal(int code, suite::trailer_form form, int line) {
    suite::print_trailer(form, source_name, line, __DATE__, __TIME__);
    suite::end_run(code);
}

[[noreturn]] void abnormal_end(int code, int line) {
    console::print("KRY abnormal termination\n");
    fatal(code, suite::trailer_form::tab, line);
}

// Why a file could not be opened for writing, in the message's words.
const char* why_not_opened(int error) {
    // Opening a pipe that nobody reads would wait for a reader for ever; it fails at once.
    if (error == ENXIO) return "it is a pipe that nobody reads";
    // Put there by another user, perhaps while the run went on.
    if (error == ELOOP) return "it is another user's symbolic link, which KRY does not follow";
    return std::strerror(error);
}

void driver::start_late_error() {
    console::errors_follow();
    // Below the lines of the command-line run; the working screen has no room for it.
    if (cmdline_run)
        console::print("\n\n");
    else
        console::clear_home();
}

void driver::finish_output(const cipher_outcome& outcome, bool with_trace, int read_error) {
    int code = code_of(outcome.status);
    if (code == exit_ok) {
        // The run is complete only when the trace and the output are safely on disk.
        if (with_trace && !stat_file.flush())
            code = exit_trace_failed;
        else if (!out_file.commit())
            code = out_file.error() == EEXIST ? exit_output_taken : exit_write_failed;
    }
    if (code == exit_ok) return;

    // Each failure reports its own cause, never an error number left by an earlier call.
    const int error = code == exit_read_failed    ? read_error
                      : code == exit_trace_failed ? stat_file.error()
                                                  : out_file.error();
    out_file.abandon();
    stat_file.rollback();
    start_late_error();
    row_of(code).report(
        {outcome.byte_number, error, key_number, otp_size, in_name, out_name, out_path});
    console::print_names("         Nothing was changed: < %s > is kept as it was.\n", {in_name});
    abnormal_end(code, __LINE__);
}

}  // namespace kry
