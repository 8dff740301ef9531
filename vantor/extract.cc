#include "vantor/extract.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/arguments.h"
#include "format/decimal.h"
#include "cli/manual.h"
#include "cli/run_exit.h"
#include "format/stamp.h"
#include "cli/trailer.h"
#include "console/console.h"
#include "console/cp437.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/exit_hooks.h"
#include "platform/files.h"

using namespace cp437::literals;

namespace vantor {
namespace {

// The source name the fatal-error trailer reports.
constexpr const char* source_name = "vantor";
// The key file the usage error names as the example.
constexpr const char* key_file_name = "KRY.KEY";
constexpr const char* extract_name = "KRY_KEY.ASC";

// The reply to the key prompt has room for 15 characters; the rest of a longer line is
// read and dropped.
constexpr std::size_t reply_max = 15;
constexpr std::size_t rule_width = 69;

// The chosen key as read from the file, and its number (0: no key chosen). Static, so
// that a signal can still overwrite the key.
std::uint8_t key_buffer[suite::key_size];
std::int16_t key_number = 0;

void wipe_key_buffer() {
    suite::secure_zero(key_buffer, sizeof key_buffer);
}

[[noreturn]] void fatal(int code, int line) {
    suite::print_trailer(suite::trailer_form::tab, source_name, line, __DATE__, __TIME__);
    suite::end_run(code);
}

std::string title_lines() {
    return "Veltrane, Vantor v.2.00\n" + cp437::repeat(cp437::upper_half, rule_width) + "\n\n";
}

[[noreturn]] void not_regular(const char* path) {
    console::errors_follow();
    console::clear_screen(0);
    console::print("■ Error: Key file < %s > is no regular file\n"_cp, path);
    console::print(
        "         A pipe or a device holds no keys.  Please name the key file itself.\n");
    fatal(exit_not_regular, __LINE__);
}

// Opens the key file for reading; false when it cannot be. A directory holds no keys,
// so it is refused like a path that cannot be opened; a pipe or a device is refused at
// once, never waited on.
[[noreturn]] void shared_key(const char* path) {
    console::errors_follow();
    console::clear_screen(0);
    console::print_names("■ Error: Key file < %s > belongs to another user, or others may\n"_cp,
                         {path});
    console::print("         read it.  vantor copies out no key that anyone else can read.\n");
    console::print_names("         If the file is your own, make it yours alone:  chmod 600 %s\n",
                         {path});
    fatal(exit_shared_key, __LINE__);
}

bool open_key_file(platform::file& key_file, const char* path) {
    if (path == nullptr) return false;
    switch (platform::open_regular(key_file, path, platform::file::access::read)) {
        case platform::opened::ok: {
            // Judged on the open file: a key planted by another user is that user's.
            const platform::file_facts facts = key_file.facts();
            if (!facts.own || facts.group_or_others_may_read) shared_key(path);
            return true;
        }
        case platform::opened::not_regular:
            not_regular(path);
        case platform::opened::folder:
        case platform::opened::failed:
            break;
    }
    return false;
}

// The key file KRY_KEY names, taken when no argument names one; nothing when it is
// unset or empty.
const char* key_file_from_environment() {
    const char* named = std::getenv("KRY_KEY");
    return named != nullptr && named[0] != '\0' ? named : nullptr;
}

[[noreturn]] void usage_error(const char* path, bool from_environment) {
    console::errors_follow();
    console::clear_screen(0);
    console::print(" Usage: VANTOR path_to_the_key_file\n\n");
    // Without an argument or KRY_KEY no file was looked for: there is no name to show.
    if (path == nullptr)
        console::write("■ Error: No key file was named on the command line\n"_cp);
    else
        console::print_names("■ Error: Cannot open file < %s > for READING\n"_cp, {path});
    if (from_environment)
        console::print("         It is the key file KRY_KEY names: please correct or unset it.\n");
    console::print("         Must specify complete valid path to the %s file.\n", key_file_name);
    console::print("         For example: C:\\ZOLTEP\\KRY.KEY, or A:\\KRY_KEYS\\KRY.KEY\n");
    fatal(exit_open_failed, __LINE__);
}

// Counts the keys, asks for one until the answer is in range and reads it into the key
// buffer. Returns 1 when a key was read, 0 when none was chosen.
int select_key(platform::file& key_file) {
    const std::uint64_t length = key_file.length().value_or(0);
    if (length < suite::key_size) {
        console::print("\a\a");
        return 0;
    }
    const std::int16_t count = offered_keys(length);
    const std::uint64_t stored = length / suite::key_size;
    for (;;) {
        console::print("KRY v.2.00 Keys on file: [ %d ]\n\n", count);
        if (stored > static_cast<std::uint64_t>(count)) {
            // Key numbers are 16-bit: the keys past 32767 cannot be named.
            console::print("■ The file holds %" PRIu64
                           " keys; only keys 1 to %d can be chosen.\n\n"_cp,
                           stored, count);
        }
        console::print("<Enter> to exit\n");
        console::print("Please select a key to extract from 1 to %d: ", count);
        // Taken whole: 65537 names no key, not key 1.
        const suite::decimal reply = suite::parse_decimal(console::read_line(reply_max).text);
        if (reply.within(0, count)) {
            key_number = reply.low16();
            break;
        }
        console::print("\a");
    }
    if (key_number == 0) {
        console::clear_home();
        return 0;
    }
    if (!key_file.read_at(suite::key_offset(key_number), key_buffer, sizeof key_buffer)) {
        // The file shrank since it was counted, or cannot be read: a key made of
        // whatever was read would be copied out as if it were the real one.
        wipe_key_buffer();
        console::errors_follow();
        console::clear_home();
        console::print("■ Error: Key #%d cannot be read from the key file\n"_cp, key_number);
        console::print("         Nothing was added to %s.\n", extract_name);
        fatal(exit_key_unreadable, __LINE__);
    }
    return 1;
}

// Appends the chosen key's block to the open extract. Returns 0, or the error number
// when it could not be written whole; the file is then cut back to what it was.
int append_extract(platform::text_log& extract) {
    suite::key k;
    suite::decode_key(key_buffer, k);
    std::string block = extract_block(key_number, k, platform::local_now());
    suite::wipe_key(k);
    const bool ok = extract.write(block.data(), block.size()) && extract.flush();
    const int error = ok ? 0 : (errno != 0 ? errno : EIO);
    suite::secure_zero(block.data(), block.size());
    if (!ok) extract.rollback();
    return error;
}

[[noreturn]] void shared_extract() {
    console::errors_follow();
    console::clear_screen(0);
    console::print("■ Error: < %s > belongs to another user, or others may read it\n"_cp,
                   extract_name);
    console::print("         It would receive a key in the clear.  Please remove it or make it\n");
    console::print("         yours alone (chmod go-r), or run vantor in a folder of your own.\n");
    fatal(exit_shared_extract, __LINE__);
}

constexpr const char* help_text =
    " Usage: VANTOR path_to_the_key_file\n"
    "\n"
    "Without an argument, the key file is the one KRY_KEY names.\n"
    "Counts the keys of the key file, asks for the number of one (Enter or 0 chooses\n"
    "none) and appends its ten records as text, under a date and time stamp, to\n"
    "KRY_KEY.ASC in the current folder, readable by its owner only.  The answer may\n"
    "come from a pipe:  echo 5 | vantor keys/KRY.KEY.  vantor --version shows the\n"
    "version.  See " SUITE_PAGE("vantor") ".\n";

int run_vantor(int argc, char** argv) {
    if (argc > 1 && suite::is_help_argument(argv[1])) {
        console::write(help_text);
        return exit_ok;
    }
    if (argc > 2) {
        // One key file per run: a second name is a mistake, not something to ignore.
        console::errors_follow();
        console::print("■ Error: vantor takes one key file: < %s > has no place.\n\n"_cp, argv[2]);
        console::write(help_text);
        return exit_usage;
    }
    const bool from_environment = argc <= 1 && key_file_from_environment() != nullptr;
    const char* path = argc > 1 ? argv[1] : key_file_from_environment();
    platform::file key_file;
    if (!open_key_file(key_file, path)) usage_error(path, from_environment);

    // The extract holds keys in the clear: a new one is for its owner's eyes only, and
    // one that another user owns or may read, or another user's link, gets none.
    platform::text_log extract;
    if (platform::foreign_link(extract_name)) shared_extract();
    if (!extract.open(extract_name, 0600)) {
        const int error = errno;
        console::errors_follow();
        console::print("Error: Cannot open file < %s > for WRITING\n", extract_name);
        if (error == ENXIO) console::print("         (it is a pipe that nobody reads)\n");
        fatal(exit_open_failed, __LINE__);
    }
    if (extract.shared()) shared_extract();

    console::clear_home();
    console::write(title_lines());

    if (select_key(key_file) != 0) {
        console::clear_home();
        if (const int error = append_extract(extract); error != 0) {
            console::errors_follow();
            console::print("■ Error: Cannot write file < %s >: %s\n"_cp, extract_name,
                           std::strerror(error));
            console::print("         The key was not added; the file is as it was.\n");
            fatal(exit_extract_failed, __LINE__);
        }
        if (const auto dir = platform::current_directory()) {
            console::print("[■] Key data placed into file <%s> on current directory\n    %s\n"_cp,
                           extract_name, dir->c_str());
        }
    } else {
        console::print("\n[-] Select no key to view.\n");
    }
    extract.close();
    wipe_key_buffer();
    console::print("[+] Vantor normal shutdown\n\n");
    return exit_ok;
}

}  // namespace

std::int16_t offered_keys(std::uint64_t length) {
    const std::uint64_t stored = length / suite::key_size;
    return static_cast<std::int16_t>(stored > static_cast<std::uint64_t>(most_keys) ? most_keys
                                                                                    : stored);
}

std::string write_date_stamp(const std::tm& t) {
    return suite::date_text(t) + "Day " + std::to_string(t.tm_yday + 1) + " " +
           suite::twelve_hour_text(t) + " <<\n\n\n";
}

std::string extract_block(std::int16_t n, const suite::key& k, const std::tm& t) {
    std::string out;
    // One allocation for the whole block, so no shorter copy of the key's numbers is
    // left behind in freed memory.
    out.reserve(4096);
    char line[128];
    out += title_lines();
    std::snprintf(line, sizeof line, "%29s%s\n%35s[ %d ]\n%14s>>", "", "KRY v.2.00 Vantor", "", n,
                  "");
    out += line;
    out += write_date_stamp(t);
    out += "           Numerator  /  Divisor \n";
    for (std::size_t i = 0; i < k.size(); ++i) {
        const suite::key_record& r = k[i];
        std::snprintf(line, sizeof line,
                      "%zu) Real = [ %9" PRIu32 " / %9" PRIu32 " ]\n    SDF = [ %9" PRIu32
                      " / %9" PRIu32 " ]\n    SABV = %3d    SD = %1d\n\n",
                      i, r.Real_numerator, r.Real_divisor, r.IF_numerator, r.IF_divisor, r.SABV,
                      r.select_digit);
        out += line;
    }
    suite::secure_zero(line, sizeof line);
    out += cp437::repeat(cp437::double_line, rule_width) + "\n";
    return out;
}

int run(int argc, char** argv) {
    platform::writes_fail_past_size_limit();
    static bool hooked = false;
    if (!hooked) {
        platform::add_signal_hook(wipe_key_buffer);
        hooked = true;
    }
    const int code = suite::exit_code_of([&] { return run_vantor(argc, argv); });
    wipe_key_buffer();
    return code;
}

}  // namespace vantor
