// Choosing the key: the key file, the key number, and the key loaded for the run.
#include "kry/front/stages.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/decimal.h"
#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/exit_codes.h"
#include "kry/front/tone.h"
#include "platform/directory.h"

using namespace cp437::literals;

namespace kry {

key KRY_KEYS;

void wipe_keys_on_signal() {
    secure_zero(KRY_KEYS.data(), sizeof KRY_KEYS);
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
        fatal(exit_key_not_regular, suite::trailer_form::tab, __LINE__);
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
    abnormal_end(exit_key_shared, __LINE__);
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
        fatal(exit_key_env, suite::trailer_form::tab, __LINE__);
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
        fatal(exit_key_path, suite::trailer_form::tab, __LINE__);
    }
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
        fatal(exit_key_file_size, suite::trailer_form::tab, __LINE__);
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
    fatal(exit_key_number, suite::trailer_form::tab, __LINE__);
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
        fatal(exit_key_number, suite::trailer_form::tab, __LINE__);
    }
    std::uint8_t raw[key_size];
    const bool read = key_file.read_at(key_offset(number), raw, key_size);
    if (read) decode_key(raw, KRY_KEYS);
    secure_zero(raw, sizeof raw);
    if (!read) {
        error_screen();
        console::print("■ KRY ERROR: Key ID #%d cannot be read from the key file\n"_cp, number);
        fatal(exit_key_file_size, suite::trailer_form::tab, __LINE__);
    }
    return 1;
}

void driver::no_key_chosen() {
    // Without a key there is nothing to cipher with; load_key has cleared the screen.
    console::errors_follow();
    console::print("■ Error: No KRY key selected.  Nothing was enciphered or deciphered.\n"_cp);
    fatal(exit_no_key, suite::trailer_form::tab, __LINE__);
}

void driver::check_key_divisors() {
    const int record = first_zero_divisor(KRY_KEYS);
    if (record < 0) return;
    // A fraction with the divisor 0 has no expansion: no file can be ciphered with it.
    error_screen();
    console::print("■ KRY ERROR: Key ID #%d unusable: record %d has a divisor of 0\n"_cp,
                   key_number, record);
    console::print("             Please select another KRY key.\n");
    fatal(exit_zero_divisor_key, suite::trailer_form::tab, __LINE__);
}

}  // namespace kry
