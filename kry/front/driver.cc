#include "kry/front/driver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "common/trailer.h"
#include "console/console.h"
#include "console/cp437.h"
#include "kry/engine/cipher.h"
#include "kry/engine/key.h"
#ifdef KRY_PLAIN_PORT
#include "kry/engine/plain_cipher.h"
#endif
#include "kry/front/exit_codes.h"
#include "kry/front/listing.h"
#include "kry/front/names.h"
#include "kry/front/progress.h"
#include "kry/front/report.h"
#include "kry/front/screens.h"
#include "kry/front/tone.h"
#include "kry/front/usage_log.h"
#include "kry/front/wipe.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/exit_hooks.h"
#include "platform/files.h"
#include "platform/ticks.h"

using namespace cp437::literals;
using suite::trailer_form;

namespace kry {
namespace {

// The runs that do the ciphering. The benchmarks build this program a second time on the
// plain port (KRY_PLAIN_PORT), to time the whole program against it.
#ifdef KRY_PLAIN_PORT
namespace runs = kry::plain;
#else
namespace runs = kry;
#endif

// The source name the fatal-error trailer reports.
constexpr const char* source_name = "kry-stat";

const char* const key_file_name = "KRY.KEY";
const char* const usage_log_name = "KRY.LOG";
const char* const stat_log_name = "STAT.LOG";
// What an enciphered input is called while it is overwritten, after its own name: a run
// killed then leaves no garbage under the user's name, and the next run removes it.
const char* const wipe_mark = ".overwritten-";

// The selected key. Static, so that a signal can still overwrite it.
key KRY_KEYS;

void wipe_keys_on_signal() {
    secure_zero(KRY_KEYS.data(), sizeof KRY_KEYS);
}

// Ends the run with an exit code; main's caller unwinds to it.
struct run_exit {
    int code;
};

// An error message starts on a clear screen; through a pipe it goes to standard error.
void error_screen() {
    console::errors_follow();
    console::clear_home();
}

[[noreturn]] void fatal(int code, trailer_form form, int line) {
    suite::print_trailer(form, source_name, line, __DATE__, __TIME__);
    throw run_exit{code};
}

// KRY_CLEAR=allow: a byte that met no select hit is stored as it always was, as itself
// (or N + 1), readable without the key; otherwise enciphering stops before it.
clear_bytes clear_policy() {
    const char* v = std::getenv("KRY_CLEAR");
    return v != nullptr && std::strcmp(v, "allow") == 0 ? clear_bytes::store : clear_bytes::refuse;
}

// /Y after the directive: an existing output file is replaced without asking (the
// habit of the DOS copy command).
bool is_replace_switch(const char* arg) {
    return std::strcmp(arg, "/Y") == 0 || std::strcmp(arg, "/y") == 0;
}

// STAT.LOG holds every plaintext byte in the clear and grows by kilobytes per byte:
// it is written only when asked for, KRY_STAT=on. Unset, off or anything else, the run
// neither opens nor writes it.
bool stat_log_wanted() {
    const char* v = std::getenv("KRY_STAT");
    return v != nullptr && std::strcmp(v, "on") == 0;
}

// Whether waiting for another run's trace is shown: the working screen of the
// interactive run has no line for it.
bool show_waits = false;

void say_waiting_for_stat_log() {
    if (show_waits)
        console::print("\n■ >> Waiting for STAT.LOG: another run is adding its trace."_cp);
    console::flush();
}

void print_banner() {
    console::print("Veltrane, KRY Release v.2.02-STAT.\n");
    console::print("%s\n", cp437::repeat(cp437::upper_half, 69).c_str());
}

void print_usage() {
    print_banner();
    console::print(
        " Syntax: KRY {/I} [[/E] [/D]] /K[n] /OTP[n] in_file_name  [out_file_name]  [<R]\n\n");
    console::print(" Cipher Directives:    /E - encipher\n");
    console::print("                       /D - decipher\n");
    console::print(
        " Operating Mode:       /I - force interactive prompt mode <enter only: KRY /I>\n");
    console::print(" Numerical Arguments:  /K[n] - reference KRY key ID number [n]\n");
    console::print("                       /OTP[n] - select one-time-pad size: 1300 - 20,000\n");
    console::print(" Files: ................  in_file_name - must always be specified in full\n");
    console::print("        ................  [out_file_name] is optional for /E directive only\n");
    console::print(
        " Redirection: ..........  <ASCII file containing path spec. to KRY.KEY file\n\n");
    console::print(
        "Example: KRY /E /K5 /OTP7500 C:\\BUSINESS\\BIZ-PLAN.DOC  C:\\FAX_MAIL\\OSKAVENT.KRY\n");
    console::print("         KRY /D /K1 /OTP3971 TALVORIN.KRY\n");
    console::print("         KRY /E /K17 /OTP6173 OFFICE.TXT  <C:\\KEYPATH.KRY\n");
    const std::string rule = cp437::repeat(cp437::single_line, 78);
    console::print(" %s\n", rule.c_str());
    console::print(" %s\n", edition_text);
    console::print(" %s\n\n", rule.c_str());
}

class driver {
  public:
    driver() = default;
    ~driver() = default;
    driver(const driver&) = delete;
    driver& operator=(const driver&) = delete;

    int run(int argc, char** argv);

  private:
    void read_command_line(int argc, char** argv);
    void open_key_file();
    void take_directive();
    void command_line_run(bool enciphering);
    void interactive_run();
    void store_own_name();
    bool name_to_ask_again(const std::string& name) const;
    std::string checked_name(const std::string& name, bool cut, int line);
    std::string typed_name();
    std::uint16_t checked_otp(std::string_view text, int code, int line);
    bool open_key(const std::string& path);
    int key_count();
    std::int16_t checked_key_number(std::string_view text);
    int load_key(std::int16_t key_number);
    [[noreturn]] void no_key_chosen();
    void check_key_divisors();
    void open_files();
    void open_input();
    void read_stored_name();
    void refuse_own_file(const std::string& name);
    void refuse_foreign_link(const std::string& name);
    void check_output_target();
    void follow_output_link();
    bool of_kind_written(const std::string& name) const;
    [[noreturn]] void refuse_other_kind();
    bool replace_confirmed();
    [[noreturn]] void refuse_shared(const std::string& name, const char* holds);
    void open_outputs();
    void set_plain_bytes();
    void show_run_start(progress_display& progress, const char* original_line,
                        const std::string& left, const std::string& right);
    void encipher_run();
    void decipher_run();
    void finish_output(const cipher_outcome& outcome, bool with_trace, int read_error);
    void start_late_error();
    void consume_input();
    const char* why_kept() const;
    bool input_unchanged() const;
    [[noreturn]] void input_changed(bool overwritten = false);
    [[noreturn]] void input_not_removable(int error);
    std::string wipe_input();
    void remove_input(const std::string& name);
    bool write_log_entry();
    void log_run();
    void report();
    run_facts facts() const;

    // The run state.
    int cipher_mode = 0;  // 1 encipher, 0 decipher
    int cmdline_run = 1;  // 1 command line, 0 interactive
    std::uint16_t otp_size = 0;
    std::int16_t key_number = 0;  // the selected key number
    std::uint32_t plain_bytes = 0;
    std::string in_name;
    std::string out_name;
    std::array<std::uint8_t, name_field_size> name_field{};
    std::optional<std::string> cwd_path;
    platform::file key_file;
    platform::file in_file;
    platform::output_file out_file;
    platform::record_log log_file;
    platform::text_log stat_file;
    bool stat_wanted = true;
    std::string log_entry;  // the entry of this run, written whole at its end
    std::optional<bool> logged;  // whether it was, once it was tried
    std::uint64_t in_length = 0;
    std::vector<char*> args;         // the command line without /Y, ended by a null
    bool replace = false;            // /Y: an existing output is replaced without asking
    bool out_given = false;          // the command line named the output (also for /D)
    bool out_typed = false;          // the user typed the output's name (not derived or stored)
    bool to_stdout = false;          // the output is the standard output: the screen is on errors
    std::string out_path;            // the file the output goes to: out_name, or where its link leads
    platform::file_facts key_facts;  // the key file in use
    platform::file_facts in_start;   // the input as it was opened
    std::uint32_t start_ticks = 0;
    std::uint32_t end_ticks = 0;
};

std::string driver::checked_name(const std::string& name, bool cut, int line) {
    if (!cut && has_control_characters(name)) {
        // Such a name would reach the screen, KRY.LOG and the cipher text's name field,
        // where no deciphering run could take it back.
        error_screen();
        console::print_names("■ Error: File name < %s > holds control characters\n"_cp, {name});
        console::print("         (shown as ?).  KRY shows and stores the names of its files:\n");
        console::print("         please rename the file first.\n");
        console::print("KRY abnormal termination\n");
        fatal(exit_name_control, trailer_form::tab, line);
    }
    // The folders before the file's own name may be as long as the system takes; the
    // own name is what the cipher text stores.
    if (own_name(name).size() <= name_max && !cut) return name;
    // A name cut to fit could name another file: refuse it whole.
    error_screen();
    console::print("■ Error: File name longer than %u characters:\n"_cp,
                   static_cast<unsigned>(name_max));
    console::print_names(cut ? "         %s...\n" : "         %s\n", {name});
    console::print(cut ? "         Please use a shorter name or path.\n"
                       : "         KRY stores the file's own name: please rename the file.\n");
    fatal(exit_name_too_long, trailer_form::tab, line);
}

// A file name typed at a prompt; longer ones are refused.
std::string driver::typed_name() {
    const console::line typed = console::read_line(name_max);
    return checked_name(typed.text, typed.too_long, __LINE__);
}

// Opens a key file for reading; false when it cannot be opened. Anything but a regular
// file is refused at once: a pipe would keep the run waiting for ever, and none of them
// holds keys.
bool driver::open_key(const std::string& path) {
    if (!key_file.open(path, platform::file::access::read)) return false;
    key_facts = key_file.facts();
    if (key_facts.kind != platform::file_kind::regular) {
        key_file.close();
        error_screen();
        console::print_names("■ Error: Key file < %s > is no regular file\n"_cp, {path});
        console::print("         A pipe, a device or a folder holds no KRY keys.\n");
        console::print("         Please name the key file itself.\n");
        fatal(exit_key_not_regular, trailer_form::tab, __LINE__);
    }
    if (key_facts.own && !key_facts.group_or_others_may_read) return true;
    // Whoever may read the key may read what it enciphers; a key planted by another
    // user in a shared folder is that user's key.
    key_file.close();
    error_screen();
    console::print_names("■ Error: Key file < %s > belongs to another user, or others may\n"_cp,
                         {path});
    console::print("         read it.  KRY uses no key that anyone else can read: the cipher\n");
    console::print("         texts made with it would be theirs to read.  If the file is your\n");
    console::print_names("         own, make it yours alone:  chmod 600 %s\n", {path});
    console::print("KRY abnormal termination\n");
    fatal(exit_key_shared, trailer_form::tab, __LINE__);
}

void driver::open_key_file() {
    console::clear_home();
    cwd_path = platform::current_directory();
    // KRY_KEY names the key file; when it cannot be read the run stops, never falling
    // back on another key file that would give another cipher text.
    const char* named = std::getenv("KRY_KEY");
    if (named != nullptr && named[0] != '\0') {
        if (open_key(named)) return;
        const int error = errno;
        error_screen();
        console::print_names("■ Error: Cannot open file < %s > for READING\n"_cp, {named});
        console::print("         (%s)\n", std::strerror(error));
        console::print("         It is the key file KRY_KEY names.  Please set KRY_KEY to the\n");
        console::print("         path of a key file, or unset it to use KRY.KEY here.\n");
        fatal(exit_key_env, trailer_form::tab, __LINE__);
    }
    if (open_key(key_file_name)) return;

    console::print("■ Error: Cannot open file < %s > for READING\n"_cp, key_file_name);
    console::print("         Unable to locate file <KRY.KEY> on Directory\n");
    if (cwd_path) {
        console::print_names("■        %s\n"_cp, {*cwd_path});
    } else {
        console::print("■        (the current directory cannot be determined: %s)\n"_cp,
                       std::strerror(errno));
    }
    tone(392, 25);
    console::print("         Please specify path + filename\n-------> ");
    const std::string path = typed_name();
    if (!open_key(path)) {
        error_screen();
        console::print_names("■ Error: Cannot open file < %s > for READING\n"_cp, {path});
        fatal(exit_key_path, trailer_form::tab, __LINE__);
    }
}

std::uint16_t driver::checked_otp(std::string_view text, int code, int line) {
    const suite::decimal d = suite::parse_decimal(text);
    if (!d.within(otp_min, otp_max)) {
        error_screen();
        console::print(
            "■ Error: One-time-pad size overflow/underflow.   Valid range: 1300 - 20000.\n"_cp);
        fatal(code, trailer_form::tab_blank_line, line);
    }
    return static_cast<std::uint16_t>(d.wrapped);
}

// The number of keys the key file holds, as far as 16-bit key numbers reach.
int driver::key_count() {
    const auto length = key_file.length();
    const int stored = length ? key_count_for_length(*length) : -1;
    if (stored < 0) {
        error_screen();
        console::print("■ KRY ERROR: Key file not of integral size\n"_cp);
        console::print(
            "             Please use the Forgel utility to create one or more KRY keys\n");
        console::print("             first if no valid KRY.KEY file exists\n\a");
        fatal(exit_key_file_size, trailer_form::tab, __LINE__);
    }
    // Key numbers are 16-bit: keys past 32767 cannot be named and are not counted.
    return stored > 32767 ? 32767 : stored;
}

// A key number taken whole, as the pad size is: 65537 names no key, not key 1.
std::int16_t driver::checked_key_number(std::string_view text) {
    const suite::decimal d = suite::parse_decimal(text);
    if (d.within(INT16_MIN, INT16_MAX)) return d.low16();
    const int count = key_count();
    // The number as given: blanks, a sign and the digits that were read.
    std::size_t from = text.find_first_not_of(" \t");
    if (from == std::string_view::npos) from = text.size();
    std::size_t to =
        from < text.size() && (text[from] == '+' || text[from] == '-') ? from + 1 : from;
    while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
    error_screen();
    console::print("■ KRY ERROR: Key ID #%.*s invalid.  Total keys available: %d\n"_cp,
                   static_cast<int>(to - from), text.data() + from, count);
    fatal(exit_key_number, trailer_form::tab, __LINE__);
}

int driver::load_key(std::int16_t number) {
    const std::int16_t count = static_cast<std::int16_t>(key_count());

    if (number == key_number_prompt) {
        console::clear_home();
        console::print("There are %d KRY keys on file.\n\n", count);
        for (;;) {
            console::print("Please select a key from 1 to %d: ", count);
            // The answer field holds 17 characters; longer answers are cut there.
            const std::string answer = console::read_line(17).text;
            // At the keyboard a number out of range is asked for again; a script's
            // answer stands, and ends the run below.
            const suite::decimal d = suite::parse_decimal(answer);
            if (!console::keyboard_is_terminal() || d.within(0, count)) {
                number = checked_key_number(answer);
                break;
            }
            console::print_names("\a■ Key ID #%s invalid: "_cp, {answer});
            console::print("1 to %d, or 0 for none.\n", count);
        }
        if (number == 0) {
            key_number = 0;
            console::clear_home();
            return 0;
        }
    }
    key_number = number;
    if (number > count || number < 1) {
        error_screen();
        console::print("■ KRY ERROR: Key ID #%d invalid.  Total keys available: %d\n"_cp, number,
                       count);
        fatal(exit_key_number, trailer_form::tab, __LINE__);
    }
    std::uint8_t raw[key_size];
    const bool read = key_file.read_at(key_offset(number), raw, key_size);
    if (read) decode_key(raw, KRY_KEYS);
    secure_zero(raw, sizeof raw);
    if (!read) {
        error_screen();
        console::print("■ KRY ERROR: Key ID #%d cannot be read from the key file\n"_cp, number);
        fatal(exit_key_file_size, trailer_form::tab, __LINE__);
    }
    return 1;
}

void driver::no_key_chosen() {
    // Without a key there is nothing to cipher with; load_key has cleared the screen.
    console::errors_follow();
    console::print("■ Error: No KRY key selected.  Nothing was enciphered or deciphered.\n"_cp);
    fatal(exit_no_key, trailer_form::tab, __LINE__);
}

void driver::check_key_divisors() {
    const int record = first_zero_divisor(KRY_KEYS);
    if (record < 0) return;
    // A fraction with the divisor 0 has no expansion: no file can be ciphered with it.
    error_screen();
    console::print("■ KRY ERROR: Key ID #%d unusable: record %d has a divisor of 0\n"_cp,
                   key_number, record);
    console::print("             Please select another KRY key.\n");
    fatal(exit_zero_divisor_key, trailer_form::tab, __LINE__);
}

// The name field holds the file's own name, never its folders: the deciphering run
// restores the file in its current folder, wherever the plaintext was.
void driver::store_own_name() {
    const std::string_view own = own_name(in_name);
    std::memcpy(name_field.data(), own.data(), own.size());
}

void driver::command_line_run(bool enciphering) {
    print_banner();
    in_name = checked_name(args[4], false, __LINE__);
    store_own_name();
    // The output position names the output for /D too, over the cipher text's own name.
    out_given = args[5] != nullptr && args[5][0] != '\0';
    out_typed = out_given;
    if (out_given) {
        out_name = checked_name(args[5], false, __LINE__);
    } else if (enciphering) {
        out_name = derive_out_name(in_name);
    }
    if (enciphering) console::print("■ >> Cipher Mode     ( E - )\n"_cp);
    if (load_key(checked_key_number(after_prefix(args[2], 2))) == 0) no_key_chosen();
    otp_size = checked_otp(after_prefix(args[3], 4),
                           enciphering ? exit_otp_encipher : exit_otp_decipher, __LINE__);
    if (!enciphering) console::print("■ >> Cipher Mode     ( D + )\n"_cp);
    cmdline_run = 1;
    cipher_mode = enciphering ? 1 : 0;
}

// At the keyboard, an input name that names no file is said at once and asked again;
// a script's answer stands, and the run ends when the file cannot be opened.
bool driver::name_to_ask_again(const std::string& name) const {
    if (!console::keyboard_is_terminal() ||
        platform::facts_of(name).kind != platform::file_kind::missing)
        return false;
    console::print_names("\a■ No file < %s > here.  Enter alone lists a folder.\n"_cp, {name});
    return true;
}

void driver::interactive_run() {
    console::cursor(24, 0);
    splash_screen();
    console::wait_key(true);
    console::clear_home();
    console::print("Select Cipher Mode: (E)ncryption, or (D)ecryption ->(_)\b\b");
    int key = console::read_key_echo();
    if (key >= 'a' && key <= 'z') key -= 32;
    if (key == 'E') {
        cipher_mode = 1;
    } else if (key == 'D') {
        cipher_mode = 0;
    } else {
        error_screen();
        console::print("■ Error: Unknown Cipher Mode: (%c)\n\n"_cp, key);
        fatal(exit_cipher_mode, trailer_form::tab_blank_line, __LINE__);
    }

    console::clear_home();
    for (;;) {
        console::print("Enter the input file name to process\n  -> ");
        in_name = typed_name();
        if (!in_name.empty() && !name_to_ask_again(in_name)) break;
        if (!in_name.empty()) continue;
        if (console::input_ended()) {
            // Asking again could never be answered.
            error_screen();
            console::print("■ Error: No input file name given: the input has ended.\n"_cp);
            fatal(exit_no_input_name, trailer_form::tab, __LINE__);
        }
        // The prompt comes again below the listing, whose last page stays in view.
        dir_listing();
    }
    store_own_name();

    // No default is derived here; an empty answer could name no file, so it is asked
    // again at once rather than failed three questions later.
    while (cipher_mode == 1 && out_name.empty()) {
        console::print("Enter the KRY output file name\n  -> ");
        out_name = typed_name();
        out_typed = true;
        if (out_name.empty() && console::input_ended()) {
            error_screen();
            console::print("■ Error: No output file name given: the input has ended.\n"_cp);
            fatal(exit_no_input_name, trailer_form::tab, __LINE__);
        }
    }

    console::clear_home();
    for (;;) {
        console::print("Please enter the One-Time-Pad size: ");
        const std::string answer = console::read_line(name_max).text;
        // At the keyboard a size out of range is asked for again; a script's answer
        // stands, and ends the run.
        if (!console::keyboard_is_terminal() ||
            suite::parse_decimal(answer).within(otp_min, otp_max)) {
            otp_size = checked_otp(answer, exit_otp_interactive, __LINE__);
            break;
        }
        console::print("\a■ Valid range: 1300 - 20000.\n"_cp);
    }

    if (load_key(key_number_prompt) == 0) no_key_chosen();
    cmdline_run = 0;
}

// Whether an argument is the key number /K[n] or the pad size /OTP[n]; the first
// character is not looked at, as for the directive.
bool is_key_arg(std::string_view arg) {
    return arg.size() >= 2 && (arg[1] == 'K' || arg[1] == 'k');
}

bool is_otp_arg(std::string_view arg) {
    if (arg.size() < 4) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if ((arg[1 + i] & ~0x20) != "OTP"[i]) return false;
    return true;
}

// The DOS habit for help: the usage screen. --help and --version are answered before
// the run starts.
bool is_help(std::string_view arg) {
    return arg == "/?";
}

// The usage screen after a mistake: a script must not take it for a run done.
[[noreturn]] void usage_mistake(const char* why, std::string_view arg) {
    error_screen();
    console::print_names(why, {arg});
    print_usage();
    throw run_exit{exit_usage_mistake};
}

// Takes /Y out of the command line, and refuses more arguments than /E and /D have
// places for before anything is opened: a shell expands *.TXT into many names, and
// the old reading took the third of them as the output, over its contents. Help is
// given at once, and the other usage mistakes are told before the key file is looked
// for; the key number and the pad size may come in either order.
void driver::read_command_line(int argc, char** argv) {
    if (argc > 1 && is_help(argv[1])) {
        console::clear_home();
        print_usage();
        throw run_exit{exit_ok};
    }
    for (int i = 0; i < argc; ++i) {
        if (i >= 2 && is_replace_switch(argv[i]))
            replace = true;
        else
            args.push_back(argv[i]);
    }
    const std::size_t given = args.size();
    args.resize(std::max<std::size_t>(given, 6), nullptr);
    args.push_back(nullptr);
    const directive d = given > 1 ? parse_directive(args[1]) : directive::usage;
    if (d == directive::usage && given > 1)
        usage_mistake("■ Error: Unknown directive < %s >: /E, /D or /I was expected.\n"_cp,
                      args[1]);
    if (d != directive::encipher && d != directive::decipher) return;
    if (given < 5)
        usage_mistake(
            "■ Error: %s needs a key number /K[n], a pad size /OTP[n] and an input file.\n"_cp,
            args[1]);
    if (is_otp_arg(args[2]) && is_key_arg(args[3])) std::swap(args[2], args[3]);
    if (!is_key_arg(args[2]) || !is_number_text(after_prefix(args[2], 2)))
        usage_mistake("■ Error: < %s > is no key number: /K[n] was expected there.\n"_cp, args[2]);
    if (!is_otp_arg(args[3]) || !is_number_text(after_prefix(args[3], 4)))
        usage_mistake("■ Error: < %s > is no pad size: /OTP[n] was expected there.\n"_cp, args[3]);
    // Output to the standard output: the stream carries the cipher text (or plaintext)
    // alone, so every screen line goes to standard error, from the banner on.
    if (given > 5 && args[5][0] != '\0') {
        const platform::file_facts out = platform::standard_output_facts();
        to_stdout = std::strcmp(args[5], "-") == 0 ||
                    (out.kind != platform::file_kind::missing &&
                     platform::facts_of(args[5]).same_file(out));
        if (to_stdout) console::errors_follow();
    }
    if (given <= 6) return;
    error_screen();
    console::print_names("■ Error: Too many arguments: from < %s > on they have no place.\n"_cp,
                         {args[6]});
    console::print("         KRY /E and /D take a key number, a pad size, one input file and\n");
    console::print("         at most one output file.  A shell expands a wildcard such as\n");
    console::print("         *.TXT into many names: please name one file per run.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_extra_arguments, trailer_form::tab, __LINE__);
}

void driver::take_directive() {
    console::clear_home();
    // Mistakes are refused already: what is left is a run, or no argument at all.
    switch (args[1] != nullptr ? parse_directive(args[1]) : directive::usage) {
        case directive::decipher:
            return command_line_run(false);
        case directive::encipher:
            return command_line_run(true);
        case directive::interactive:
            return interactive_run();
        case directive::usage:
            break;
    }
    print_usage();
    throw run_exit{exit_ok};
}

void driver::open_files() {
    key_file.close();
    // What a run killed while it overwrote its input left behind.
    platform::remove_leftovers(usage_log_name, wipe_mark);
    platform::remove_leftovers(in_name, wipe_mark);
    open_input();
    if (cipher_mode == 0) read_stored_name();
    out_path = out_name;
    if (!to_stdout) refuse_foreign_link(out_name);
    if (out_typed && !to_stdout) follow_output_link();
    if (to_stdout ? in_file.facts().same_file(platform::standard_output_facts())
                  : in_file.is_named(out_path)) {
        // Writing it would destroy the input before a byte of it was read.
        error_screen();
        console::print_names("■ Error: Output file < %s > is the input file itself\n"_cp,
                             {out_name});
        console::print("         Please name another output file.\n");
        console::print("KRY abnormal termination\n");
        fatal(exit_output_is_input, trailer_form::tab, __LINE__);
    }
    // The standard output may have been sent into one of the run's own files.
    refuse_own_file(to_stdout ? std::string("/dev/stdout") : out_path);
    refuse_foreign_link(usage_log_name);
    // Only enciphering writes the trace; a deciphering run leaves STAT.LOG alone.
    stat_wanted = cipher_mode == 1 && stat_log_wanted();
    if (stat_wanted) refuse_foreign_link(stat_log_name);
    check_output_target();
    open_outputs();
}

void driver::open_input() {
    // Only enciphering overwrites its input. Not blocking: a pipe with no writer must
    // not keep the run from refusing it.
    const bool opened = in_file.open(
        in_name, cipher_mode == 1 ? platform::file::access::update : platform::file::access::read);
    const int open_error = errno;
    if (opened) in_start = in_file.facts();
    const platform::file_kind kind = opened ? in_start.kind : platform::facts_of(in_name).kind;
    const bool special = opened ? kind != platform::file_kind::regular
                                : kind != platform::file_kind::missing &&
                                      kind != platform::file_kind::regular &&
                                      kind != platform::file_kind::folder;
    if (special) {
        in_file.close();
        error_screen();
        console::print_names(
            "■ Error: File < %s > is no regular file (a pipe, a device or a socket)\n"_cp,
            {in_name});
        console::print(
            "         KRY deletes its input once the run is done, and what came through\n");
        console::print("         such a name would be lost.  Please copy it into a file first.\n");
        console::print("KRY abnormal termination\n");
        fatal(exit_input_not_regular, trailer_form::tab, __LINE__);
    }
    if (!opened) {
        error_screen();
        console::print_names("■ Error: Cannot open file < %s > for READING\n"_cp, {in_name});
        if (open_error != ENOENT) console::print("         (%s)\n", std::strerror(open_error));
        if (cipher_mode == 1 && (open_error == EACCES || open_error == EROFS) &&
            platform::may_read(in_name)) {
            console::print(
                "         It can be read, but KRY overwrites the plaintext once it is\n");
            console::print("         enciphered, and this file may not be written.\n");
        }
        console::print("KRY abnormal termination\n");
        fatal(exit_input_open, trailer_form::tab, __LINE__);
    }
    refuse_own_file(in_name);
    // The input is overwritten by the wipe: another user's link could aim it anywhere.
    refuse_foreign_link(in_name);
    if (!in_file.try_lock()) {
        // Another run is ciphering it, perhaps wiping it: what it reads now is no
        // plaintext, and its output would take the name of the other's.
        error_screen();
        console::print_names("■ Error: File < %s > is in use by another KRY run.\n"_cp, {in_name});
        console::print("         Nothing was written.  Please wait until that run has ended.\n");
        console::print("KRY abnormal termination\n");
        fatal(exit_input_in_use, trailer_form::tab, __LINE__);
    }
    in_length = in_start.size;
}

void driver::read_stored_name() {
    std::uint8_t field[name_field_size];
    std::size_t got = 0;
    for (long n = 1; got < name_field_size && n > 0; got += n > 0 ? static_cast<std::size_t>(n) : 0)
        n = in_file.read(field + got, name_field_size - got);
    if (in_length < name_field_size || got != name_field_size) {
        error_screen();
        console::print_names("■ Error: File < %s > is no KRY cipher text:\n"_cp, {in_name});
        console::print("         it is shorter than its %u-byte name field.\n",
                       static_cast<unsigned>(name_field_size));
        console::print("KRY abnormal termination\n");
        fatal(exit_short_cipher, trailer_form::tab, __LINE__);
    }
    const std::optional<std::string> stored = stored_name(field, name_field_size);
    if (!stored) {
        // Every cipher text starts with the name of its plaintext: printable characters
        // ended by a zero byte within the field.
        error_screen();
        console::print_names("■ Error: File < %s > is no KRY cipher text:\n"_cp, {in_name});
        console::print("         its first 81 bytes hold no file name of printable characters.\n");
        console::print("         Nothing was written; the file is kept.\n");
        console::print("KRY abnormal termination\n");
        fatal(exit_not_cipher_text, trailer_form::tab, __LINE__);
    }
    if ((in_length - name_field_size) % 2 != 0) {
        // Every plaintext byte is stored in two: an odd rest was cut or added to.
        error_screen();
        console::print_names(
            "■ Error: File < %s > is damaged: it holds %s bytes, and a KRY cipher\n"_cp,
            {in_name, std::to_string(in_length)});
        console::print("         text holds its 81-byte name field and then two bytes for each\n");
        console::print(
            "         byte of plaintext.  It may have been cut short or added to, or it\n");
        console::print("         is no KRY cipher text.  Nothing was written; the file is kept.\n");
        console::print("KRY abnormal termination\n");
        fatal(exit_damaged_cipher, trailer_form::tab, __LINE__);
    }
    if (out_given) return;
    out_name = *stored;
    // The name field is stored in the clear: anyone can make it name any file, or put
    // a link on its way.
    const bool by_link = stored_name_allowed(out_name) && platform::leaves_folder_by_link(out_name);
    if (!by_link && stored_name_allowed(out_name)) return;
    error_screen();
    console::print_names("■ Error: The name stored in < %s > leads out of the current folder:\n"_cp,
                         {in_name});
    console::print_names(by_link ? "         %s  (through a symbolic link)\n" : "         %s\n",
                         {out_name});
    console::print("         Please name the output file on the command line:\n");
    console::print("         KRY /D /K%d /OTP%u ", key_number, static_cast<unsigned>(otp_size));
    console::print_names("%s  out_file_name\n", {in_name});
    console::print("KRY abnormal termination\n");
    fatal(exit_stored_name, trailer_form::tab, __LINE__);
}

// The key file, KRY.LOG and STAT.LOG are never ciphered, overwritten or deleted.
void driver::refuse_own_file(const std::string& name) {
    const char* own = platform::facts_of(name).same_file(key_facts)     ? "the key file"
                      : platform::names_same_file(name, usage_log_name) ? "KRY.LOG, the usage log"
                      : platform::names_same_file(name, stat_log_name)  ? "STAT.LOG, the trace"
                                                                        : nullptr;
    if (own == nullptr) return;
    error_screen();
    console::print_names("■ Error: File < %s > is "_cp, {name});
    console::print("%s of this run.\n", own);
    console::print("         KRY never ciphers, overwrites or deletes its own files.\n");
    console::print("         Please name another file.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_own_file, trailer_form::tab, __LINE__);
}

void driver::refuse_foreign_link(const std::string& name) {
    if (!platform::foreign_link(name)) return;
    error_screen();
    console::print_names("■ Error: < %s > is a symbolic link owned by another user\n"_cp, {name});
    console::print("         KRY does not follow it: in a shared folder it could lead anywhere.\n");
    console::print("         Please remove the link, or run KRY in a folder of your own.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_foreign_link, trailer_form::tab, __LINE__);
}

// An output name the user typed that is the user's own symbolic link is written
// through, as cp does: the link stays and its target is the output, under the same
// rules as any output (the user's own file, of the kind the run writes, /Y).
void driver::follow_output_link() {
    if (platform::facts_of(out_name, false).kind != platform::file_kind::link) return;
    const std::optional<std::string> target = platform::resolve_links(out_name);
    if (target) {
        out_path = *target;
        refuse_foreign_link(out_path);
        return;
    }
    const int error = errno;
    error_screen();
    console::print_names("■ Error: The symbolic link < %s > leads nowhere KRY can follow\n"_cp,
                         {out_name});
    console::print("         (%s).  Please name the output file itself.\n", std::strerror(error));
    console::print("KRY abnormal termination\n");
    fatal(exit_output_link, trailer_form::tab, __LINE__);
}

// Whether a file is of the kind this run writes, so that replacing it is what the user
// meant: enciphering replaces only a cipher text (a name field as the format has it
// and the length it implies), deciphering anything but one. A shell pattern that
// matches two names makes the second one the output.
bool driver::of_kind_written(const std::string& name) const {
    platform::file f;
    bool cipher_text = false;
    if (f.open(name, platform::file::access::read)) {
        std::uint8_t field[name_field_size];
        const std::optional<std::uint64_t> length = f.length();
        cipher_text = length && *length >= name_field_size &&
                      (*length - name_field_size) % 2 == 0 &&
                      f.read_at(0, field, name_field_size) &&
                      stored_name(field, name_field_size).has_value();
    }
    return cipher_mode == 1 ? cipher_text : !cipher_text;
}

void driver::refuse_other_kind() {
    error_screen();
    if (cipher_mode == 1) {
        console::print_names("■ Error: File < %s > exists and is no KRY cipher text.\n"_cp,
                             {out_path});
        console::print("         /E replaces only an older cipher text, also with /Y.\n");
    } else {
        console::print_names("■ Error: File < %s > exists and is a KRY cipher text.\n"_cp,
                             {out_path});
        console::print("         /D never replaces a cipher text, also with /Y.\n");
    }
    console::print("         The name may have come from a pattern such as *.TXT that named\n");
    console::print("         two files.  Nothing was changed.  Please name the output file.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_output_other_kind, trailer_form::tab, __LINE__);
}

// An output name that holds a file already: never replaced without the user's word,
// never another user's, only a file of the kind the run writes, and a pipe or a device
// only when the user typed its name.
void driver::check_output_target() {
    if (to_stdout) return;
    const platform::file_facts existing = platform::facts_of(out_path);
    // A new file; or a folder, which cannot be opened for writing below.
    if (existing.kind == platform::file_kind::missing ||
        existing.kind == platform::file_kind::folder)
        return;
    if (existing.kind != platform::file_kind::regular) {
        if (!out_typed) {
            error_screen();
            console::print_names(
                "■ Error: < %s > is no regular file (a pipe, a device or a socket)\n"_cp,
                {out_path});
            console::print("         KRY writes into such a file only when it is named as the\n");
            console::print(
                "         output file.  Please name the output file on the command line.\n");
            console::print("KRY abnormal termination\n");
            fatal(exit_output_not_regular, trailer_form::tab, __LINE__);
        }
        // A device is the system's (/dev/null); a pipe takes what is written to whoever
        // reads it.
        if (existing.kind != platform::file_kind::device && !existing.own)
            refuse_shared(out_path, "the output of this run");
        return;
    }
    if (!existing.own) refuse_shared(out_path, "the output of this run");
    const bool may_ask = console::keyboard_is_terminal();
    if ((replace || may_ask) && !of_kind_written(out_path)) refuse_other_kind();
    if (replace || replace_confirmed()) return;
    error_screen();
    console::print_names("■ Error: File < %s > exists and was not replaced.\n"_cp, {out_path});
    console::print("         Please name another output file, or add /Y to replace it.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_output_exists, trailer_form::tab, __LINE__);
}

// Asks the person at the keyboard whether an existing output may be replaced; a script
// is not asked.
bool driver::replace_confirmed() {
    if (!console::keyboard_is_terminal()) return false;
    console::print_names("■ File < %s > exists.  Replace it? (Y/N) ->(_)\b\b"_cp, {out_path});
    const int key = console::read_key_echo();
    console::print("\n");
    return key == 'y' || key == 'Y';
}

void driver::refuse_shared(const std::string& name, const char* holds) {
    error_screen();
    console::print_names("■ Error: < %s > belongs to another user, or others may read it.\n"_cp,
                         {name});
    console::print("         It would receive %s.\n", holds);
    console::print("         Please remove it or make it yours alone (chmod go-r), or run KRY\n");
    console::print("         in a folder of your own.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_shared_file, trailer_form::tab, __LINE__);
}

// Why a file could not be opened for writing, in the message's words.
const char* why_not_opened(int error) {
    // Opening a pipe that nobody reads would wait for a reader for ever; it fails at once.
    if (error == ENXIO) return "it is a pipe that nobody reads";
    // Put there by another user, perhaps while the run went on.
    if (error == ELOOP) return "it is another user's symbolic link, which KRY does not follow";
    return std::strerror(error);
}

void driver::open_outputs() {
    // The deciphered plaintext is as confidential as it was before enciphering: a new
    // one is for its owner only. A stored name is followed only below this folder.
    const bool stored = cipher_mode == 0 && !out_given;
    if (!(to_stdout ? out_file.open_standard_output()
                    : out_file.open(out_path, cipher_mode == 0 ? 0700 : 07777, stored))) {
        const int error = errno;
        error_screen();
        console::print_names("■ Error: Cannot open file < %s > for WRITING\n"_cp, {out_name});
        if (cipher_mode == 0 && error == ENOENT) {
            console::print(
                "         Directory path not defined.  Please create the above directory path\n");
            console::print("         and then try decryption again.\n");
        } else if (error != ENOENT) {
            console::print("         (%s)\n", why_not_opened(error));
        }
        console::print("KRY abnormal termination\n");
        fatal(exit_output_open, trailer_form::tab, __LINE__);
    }
    // Told again on what was opened: the name may lead elsewhere since it was looked at.
    if (out_file.shared()) {
        out_file.abandon();
        refuse_shared(out_name, "the output of this run");
    }
    // Entries name files, keys and pad sizes: a new log is readable by its owner only,
    // and made only when the run is entered.
    if (!log_file.open(usage_log_name, 0600)) {
        const int error = errno;
        error_screen();
        console::print("■ Error: Cannot open file < %s > for WRITING\n"_cp, usage_log_name);
        console::print("         (%s)\n", why_not_opened(error));
        fatal(exit_usage_log_open, trailer_form::tab, __LINE__);
    }
    if (log_file.shared()) refuse_shared(usage_log_name, "the names, key number and pad size");
    // The trace holds every plaintext byte and the key's running fractions in the
    // clear: a new one is readable by its owner only.
    if (stat_wanted && !stat_file.open(stat_log_name, 0600, platform::log_made::by_first_append)) {
        const int error = errno;
        console::errors_follow();
        console::print("Error: Cannot open file < %s > for WRITING\n", stat_log_name);
        console::print("         (%s)\n", why_not_opened(error));
        fatal(exit_stat_log_open, trailer_form::tab, __LINE__);
    }
    if (stat_wanted && stat_file.shared())
        refuse_shared(stat_log_name, "the trace of this run, which holds the whole plaintext");
    show_waits = cmdline_run == 1;
    stat_file.on_wait(say_waiting_for_stat_log);
}

void driver::set_plain_bytes() {
    const std::uint64_t bytes = cipher_mode == 1 ? in_length : (in_length - name_field_size) / 2;
    if (bytes > UINT32_MAX) {
        // The cipher text counts bytes in 32 bits; the rest of the file would be lost.
        error_screen();
        console::print_names(
            "■ Error: File < %s > is too large for KRY (4,294,967,295 bytes at most)\n"_cp,
            {in_name});
        console::print("KRY abnormal termination\n");
        fatal(exit_input_too_large, trailer_form::tab, __LINE__);
    }
    plain_bytes = static_cast<std::uint32_t>(bytes);
    set_block_lengths(KRY_KEYS, plain_bytes);
    cwd_path = platform::current_directory();
    if (cmdline_run == 0) console::clear_home();
    // The header's stamp is taken now, before processing; the entry goes into the log
    // whole at the end of the run.
    log_entry = log_header(facts(), platform::local_now());
}

run_facts driver::facts() const {
    return {cipher_mode == 1, in_name, out_name, plain_bytes, key_number, otp_size};
}

// Reads the input from where its reading stands, through a buffer of its own.
class file_reader : public byte_reader {
  public:
    explicit file_reader(platform::file& f) : f_(f) {}
    bool read(std::uint8_t* dst, std::size_t n) override {
        while (n > 0) {
            if (at_ == end_ && !refill()) return false;
            const std::size_t k = std::min(n, end_ - at_);
            std::memcpy(dst, buffer_.data() + at_, k);
            at_ += k;
            dst += k;
            n -= k;
        }
        return true;
    }
    // The error number of a failed read, 0 when the file just ended early.
    int error() const { return error_; }

  private:
    bool refill() {
        const long got = f_.read(buffer_.data(), buffer_.size());
        // A file that ends early has no error number of its own.
        if (got < 0 && error_ == 0) error_ = errno;
        at_ = 0;
        end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        return end_ > 0;
    }

    platform::file& f_;
    std::array<std::uint8_t, 1 << 16> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    int error_ = 0;
};

// Hands the cipher's bytes to an output file or a log.
template <class File>
class writer_to : public byte_writer {
  public:
    explicit writer_to(File& f) : f_(f) {}
    bool write(const void* src, std::size_t n) override { return f_.write(src, n); }

  private:
    File& f_;
};
using output_writer = writer_to<platform::output_file>;
using log_writer = writer_to<platform::text_log>;

// Takes the trace of a run that keeps none (KRY_STAT=off).
class trace_off : public byte_writer {
  public:
    bool write(const void*, std::size_t) override { return true; }
    bool discards() const override { return true; }
};

void driver::start_late_error() {
    console::errors_follow();
    // Below the lines of the command-line run; the working screen has no room for it.
    if (cmdline_run == 1)
        console::print("\n\n");
    else
        console::clear_home();
}

void driver::finish_output(const cipher_outcome& outcome, bool with_trace, int read_error) {
    int code = exit_ok;
    const char* what = nullptr;
    switch (outcome.status) {
        case cipher_status::ok:
            break;
        case cipher_status::read_failed:
            code = exit_read_failed;
            what = "Cannot read file < %s > to its end";
            break;
        case cipher_status::write_failed:
            code = exit_write_failed;
            what = "Cannot write file < %s >";
            break;
        case cipher_status::trace_failed:
            code = exit_trace_failed;
            what = "Cannot write file < %s >";
            break;
        case cipher_status::zero_divisor:
            code = exit_zero_divisor_run;
            break;
        case cipher_status::check_failed:
            code = exit_check_failed;
            break;
        case cipher_status::clear_byte:
            code = exit_clear_byte;
            break;
    }
    if (code == exit_ok) {
        // The run is complete only when the trace and the output are safely on disk.
        if (with_trace && !stat_file.flush()) {
            code = exit_trace_failed;
            what = "Cannot write file < %s >";
        } else if (!out_file.commit()) {
            code = out_file.error() == EEXIST ? exit_output_taken : exit_write_failed;
            what = "Cannot write file < %s >";
        }
    }
    if (code == exit_ok) return;

    // Each failure reports its own cause, never an error number left by an earlier call.
    const int error = code == exit_read_failed    ? read_error
                      : code == exit_trace_failed ? stat_file.error()
                                                  : out_file.error();
    out_file.abandon();
    stat_file.rollback();
    start_late_error();
    if (code == exit_zero_divisor_run) {
        console::print("■ KRY ERROR: A divisor of key ID #%d reached 0 at byte %lu of "_cp,
                       key_number, static_cast<unsigned long>(outcome.byte_number));
        console::print_names("< %s >\n", {in_name});
        console::print("             The file cannot be ciphered with this key and pad size.\n");
    } else if (code == exit_clear_byte) {
        console::print("■ KRY ERROR: Byte %lu of "_cp,
                       static_cast<unsigned long>(outcome.byte_number));
        console::print_names("< %s > would be stored in the clear:\n", {in_name});
        console::print("             no select hit of key ID #%d met it within the one-time pad\n",
                       key_number);
        console::print("             of %u digits, so its cipher value would be the byte itself.\n",
                       static_cast<unsigned>(otp_size));
        // A fresh key carries about as much as this one did (1.23 to 1.44 MB at 1300,
        // 370 to 430 KB at 7500, 330 to 380 KB at 20000): smaller parts help, each
        // enciphered with a key of its own, never a new key for the whole file.
        console::print(
            "             A new key carries about as much at this pad size: please split\n");
#ifdef _WIN32
        console::print(
            "             the file into parts of at most %s and encipher each part with\n",
            otp_size <= otp_min ? "1 MB" : "300 KB");
        console::print(
            "             a key of its own; copy /b joins the deciphered parts (kry.txt).\n");
#else
        console::print(
            "             the file into parts (split -b %s) and encipher each part with\n",
            otp_size <= otp_min ? "1M" : "300K");
        console::print(
            "             a key of its own; cat joins the deciphered parts (README, man kry).\n");
#endif
    } else if (code == exit_output_taken) {
        console::print_names(
            "■ Error: Another file took the name < %s > during the run.\n"_cp, {out_path});
        console::print("         It was not replaced (another run's output of the same name?).\n");
        console::print("         Please name another output file.\n");
    } else if (code == exit_check_failed) {
        console::print_names(
            "■ Error: File < %s > does not decipher with this key and pad size:\n"_cp, {in_name});
        console::print("         byte %lu would not encipher back to the value stored for it.\n",
                       static_cast<unsigned long>(outcome.byte_number));
        console::print("         Either the key number (#%d) or the one-time-pad size (%u) is\n",
                       key_number, static_cast<unsigned>(otp_size));
        console::print("         not the one it was enciphered with, or the file is damaged.\n");
    } else {
        const std::string& file = code == exit_read_failed    ? in_name
                                  : code == exit_trace_failed ? std::string(stat_log_name)
                                                              : out_name;
        console::print("■ Error: "_cp);
        console::print_names(what, {file});
        console::print(" (%s)\n", error != 0                 ? std::strerror(error)
                                  : code == exit_read_failed ? "it ended early: it shrank"
                                                             : "cause unknown");
    }
    console::print_names("         Nothing was changed: < %s > is kept as it was.\n", {in_name});
    console::print("KRY abnormal termination\n");
    fatal(code, trailer_form::tab, __LINE__);
}

void driver::show_run_start(progress_display& progress, const char* original_line,
                            const std::string& left, const std::string& right) {
    if (cmdline_run == 1) {
        console::cursor(5, 0);
        console::print_names(original_line, {left, right});
    } else {
        console::clear_home();
        work_screen();
        progress.show_header(in_name, otp_size);
    }
}

void driver::encipher_run() {
    progress_display progress(true, cmdline_run == 1, plain_bytes);
    output_writer out(out_file);
    if (!out.write(name_field.data(), name_field.size()))
        finish_output({cipher_status::write_failed}, stat_wanted, 0);
    show_run_start(progress, "■ >> Original File [ %s ] ════► ═▌%s▐═\n"_cp, in_name, out_name);
    file_reader in(in_file);
    log_writer stat(stat_file);
    trace_off no_stat;
    byte_writer& trace = stat_wanted ? static_cast<byte_writer&>(stat) : no_stat;
    start_ticks = platform::bios_ticks();
    const cipher_outcome outcome = runs::encipher_file(KRY_KEYS, otp_size, plain_bytes, in, out,
                                                       trace, progress, clear_policy());
    end_ticks = platform::bios_ticks();
    finish_output(outcome, stat_wanted, in.error());
    stat_file.close();  // the trace of a completed run stays, whatever comes next
}

void driver::decipher_run() {
    progress_display progress(false, cmdline_run == 1, plain_bytes);
    show_run_start(progress, "■ >> Original File [ %s ] ◄════ ═▌%s▐═\n"_cp, out_name, in_name);
    file_reader in(in_file);
    output_writer out(out_file);
    start_ticks = platform::bios_ticks();
    const cipher_outcome outcome =
        runs::decipher_file(KRY_KEYS, otp_size, plain_bytes, in, out, progress);
    end_ticks = platform::bios_ticks();
    finish_output(outcome, false, in.error());
}

// The output is complete and on disk: the input goes now, when it may. Enciphering
// overwrites the plaintext and deletes it, deciphering deletes the cipher text.
void driver::consume_input() {
    if (out_file.direct()) {
        if (cmdline_run == 1)
            console::print_names(
                "\n\n■ >> Not deleted: <%s> is kept, as <%s> is no regular file.\n"_cp,
                {in_name, out_name});
        return;
    }
    if (!input_unchanged()) input_changed();
    if (const char* why = why_kept()) {
        if (cmdline_run == 1) {
            console::print_names("\n\n■ >> Not deleted: <%s> is kept, as it "_cp, {in_name});
            console::print("%s.\n", why);
        }
        return;
    }
    // Found out before anything is overwritten: a file that could not be removed
    // afterwards would stay behind overwritten, its plaintext lost.
    if (const int error = platform::why_not_removable(in_name)) input_not_removable(error);
    if (cipher_mode == 1) {
        if (cmdline_run == 1)
            console::print_names("\n\n■ >> Automatically Deleting File: <%s>\n"_cp, {in_name});
        remove_input(wipe_input());
    } else {
        remove_input(in_name);
    }
    if (cipher_mode == 0) {
        if (cmdline_run == 1) console::print_names("\n\n■ >> Removing File: <%s>\n"_cp, {in_name});
        tone(524, 25);
    }
}

// Why the input's name is not the file's one name, so that removing the name would not
// remove the file and overwriting it would destroy what another name holds; nothing
// when it is.
const char* driver::why_kept() const {
    if (platform::facts_of(in_name, false).kind == platform::file_kind::link)
        return "is a symbolic link";
    if (in_file.facts().names > 1) return "has other names (hard links)";
    return nullptr;
}

// The input's name still leads to the file that was opened, and that file has the size
// and modification time it had at the start.
bool driver::input_unchanged() const {
    const platform::file_facts now = in_file.facts();
    return in_file.is_named(in_name) && now.size == in_start.size &&
           now.modified == in_start.modified;
}

void driver::input_changed(bool overwritten) {
    // The output is complete; what the input holds now was never ciphered.
    const bool logged = write_log_entry();
    start_late_error();
    if (overwritten) {
        console::print_names(
            "■ Error: File < %s > was replaced or renamed while it was overwritten.\n"_cp,
            {in_name});
        console::print(
            "         The file that was read is overwritten, but not deleted; what now\n");
        console::print("         has its name is kept as it is.\n");
    } else {
        console::print_names("■ Error: File < %s > changed during the run: it was written to,\n"_cp,
                             {in_name});
        console::print(
            "         replaced or renamed.  It is kept, neither overwritten nor deleted.\n");
    }
    console::print_names("         The output < %s > is complete, made from the file as read.\n",
                         {out_name});
    if (!logged) console::print("         Its entry could not be written to KRY.LOG.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_input_changed, trailer_form::tab, __LINE__);
}

void driver::input_not_removable(int error) {
    const bool logged = write_log_entry();
    start_late_error();
    console::print_names("■ Error: File < %s > cannot be removed"_cp, {in_name});
    console::print(" (%s):\n", std::strerror(error));
    console::print("         its folder may not be written.  It is kept as it was, neither\n");
    console::print("         overwritten nor deleted.\n");
    console::print_names("         The output < %s > is complete.\n", {out_name});
    if (!logged) console::print("         Its entry could not be written to KRY.LOG.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_input_kept, trailer_form::tab, __LINE__);
}

// Overwrites the enciphered input under a name that says so, and gives that name.
std::string driver::wipe_input() {
    const std::optional<std::string> aside = platform::rename_aside(in_name, wipe_mark);
    if (!aside) {
        const int error = errno;
        start_late_error();
        console::print_names("■ Error: Cannot rename file < %s > for its overwriting"_cp,
                             {in_name});
        console::print(" (%s)\n", std::strerror(error));
        console::print("         It is kept whole, neither overwritten nor deleted.\n");
        console::print_names("         The cipher text < %s > is complete.\n", {out_name});
        console::print("KRY abnormal termination\n");
        fatal(exit_input_not_set_aside, trailer_form::tab, __LINE__);
    }
    // Another file may have taken the input's name since it was looked at: that one
    // goes back, untouched.
    if (!in_file.is_named(*aside)) {
        platform::rename_back(*aside, in_name);
        input_changed();
    }
    // The length taken now is the one wiped, whatever happens to the file meanwhile.
    const std::uint64_t length = in_file.length().value_or(in_length);
    file_wipe_writer writer(in_file);
    const wipe_outcome wiped = wipe_file(writer, length);
    if (wiped.ok) return *aside;

    // The cipher text is complete and on disk, and the run recorded as done; a
    // half-overwritten plaintext is left to the user rather than deleted unseen.
    const bool back = platform::rename_back(*aside, in_name);
    start_late_error();
    console::print_names("■ Error: Cannot overwrite file < %s >"_cp, {in_name});
    console::print(" (pass %d of 10: %s)\n", wiped.pass + 1, std::strerror(wiped.error));
    if (back)
        console::print("         The file is kept: part of its plaintext may still be in it.\n");
    else
        console::print_names("         The file is kept as < %s >: part of its plaintext may\n"
                             "         still be in it.\n",
                             {*aside});
    console::print_names("         The cipher text < %s > is complete.\n", {out_name});
    console::print("KRY abnormal termination\n");
    fatal(exit_wipe_failed, trailer_form::tab, __LINE__);
}

void driver::remove_input(const std::string& name) {
    // The wipe took a while: the name must still be the file's before it goes. The file
    // stays open, and so locked, until its name is gone.
    if (!in_file.is_named(name)) input_changed(cipher_mode == 1);
    const int error = platform::remove_file(name.c_str()) ? 0 : errno;
    in_file.close();
    if (error == 0) return;
    const bool logged = write_log_entry();
    start_late_error();
    console::print_names("■ Error: Cannot delete file < %s >"_cp, {in_name});
    console::print(" (%s)\n", std::strerror(error));
    if (cipher_mode == 1)
        console::print("         It has been overwritten: it no longer holds the plaintext.\n");
    console::print_names("         The output < %s > is complete.\n", {out_name});
    if (!logged) console::print("         Its entry could not be written to KRY.LOG.\n");
    console::print("KRY abnormal termination\n");
    fatal(exit_delete_failed, trailer_form::tab, __LINE__);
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
    console::print("KRY abnormal termination\n");
    fatal(exit_usage_log_write, trailer_form::tab, __LINE__);
}

void driver::report() {
    if (cmdline_run == 1) {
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
    if (cipher_mode == 1) {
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

}  // namespace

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
        try {
            code = d.run(argc, argv);
        } catch (const run_exit& e) {
            code = e.code;
        }
    }
    wipe_key(KRY_KEYS);
    return code;
}

}  // namespace kry
