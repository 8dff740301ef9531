// Reading kry's command line: the switches, the usage mistakes and the directive.
#include "kry/front/stages.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cli/run_exit.h"
#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/exit_codes.h"
#include "kry/front/usage.h"
#include "platform/files.h"

using namespace cp437::literals;

namespace kry {
namespace {

// /Y after the directive: an existing output file is replaced without asking (the
// habit of the DOS copy command).
bool is_replace_switch(const char* arg) {
    return std::strcmp(arg, "/Y") == 0 || std::strcmp(arg, "/y") == 0;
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
    suite::end_run(exit_usage_mistake);
}

}  // namespace

// Takes /Y out of the command line, and refuses more arguments than /E and /D have
// places for before anything is opened: a shell expands *.TXT into many names, and
// the old reading took the third of them as the output, over its contents. Help is
// given at once, and the other usage mistakes are told before the key file is looked
// for; the key number and the pad size may come in either order.
void driver::read_command_line(int argc, char** argv) {
    if (argc > 1 && is_help(argv[1])) {
        console::clear_home();
        print_usage();
        suite::end_run(exit_ok);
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
    abnormal_end(exit_extra_arguments, __LINE__);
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
    suite::end_run(exit_ok);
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
    cmdline_run = true;
    cipher_mode = enciphering;
}

}  // namespace kry
