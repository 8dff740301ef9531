// The questions of the interactive run, and the one that lets an output be replaced.
#include "kry/front/stages.h"

#include <string>

#include "format/decimal.h"
#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/exit_codes.h"
#include "kry/front/listing.h"
#include "kry/front/screens.h"
#include "platform/files.h"

using namespace cp437::literals;

namespace kry {

// A file name typed at a prompt; longer ones are refused.
std::string driver::typed_name() {
    const console::line typed = console::read_line(name_max);
    return checked_name(typed.text, typed.too_long, __LINE__);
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
        cipher_mode = true;
    } else if (key == 'D') {
        cipher_mode = false;
    } else {
        error_screen();
        console::print("■ Error: Unknown Cipher Mode: (%c)\n\n"_cp, key);
        fatal(exit_cipher_mode, suite::trailer_form::tab_blank_line, __LINE__);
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
            fatal(exit_no_input_name, suite::trailer_form::tab, __LINE__);
        }
        // The prompt comes again below the listing, whose last page stays in view.
        dir_listing();
    }
    store_own_name();

    // No default is derived here; an empty answer could name no file, so it is asked
    // again at once rather than failed three questions later.
    while (cipher_mode && out_name.empty()) {
        console::print("Enter the KRY output file name\n  -> ");
        out_name = typed_name();
        out_typed = true;
        if (out_name.empty() && console::input_ended()) {
            error_screen();
            console::print("■ Error: No output file name given: the input has ended.\n"_cp);
            fatal(exit_no_input_name, suite::trailer_form::tab, __LINE__);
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
    cmdline_run = false;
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

}  // namespace kry
