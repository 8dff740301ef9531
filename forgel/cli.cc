/*
 * Turns forgel's command line into options, appends the requested keys through append_keys, and
 * turns the result into a message and an exit code. read_options fills an options value from argv.
 * run hands any complaint, --help or --version to messages.settle first, and touches no file when
 * that yields a code. A failed append goes to report_failure, which picks the message and code for
 * each append_status. A successful one is reported from the key counts before and after.
 */
#include "forgel/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/arguments.h"
#include "format/key_format.h"
#include "cli/messages.h"
#include "forgel/key_file.h"
#include "forgel/random_source.h"
#include "platform/files.h"

namespace forgel {
namespace {

constexpr const char* usage_text =
    "forgel appends new keys for kry to a key file.\n"
    "\n"
    "Usage: forgel [-n COUNT] [-o PATH]\n"
    "\n"
    "  -n COUNT    number of keys to append, 0 to 32767 (default 1)\n"
    "  -o PATH     key file to append to (default KRY.KEY in the current folder);\n"
    "              a new file is readable and writable by its owner alone\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n"
    "\n"
    "Every key is drawn from the system's random source. kry numbers the keys of a\n"
    "file from 1: after `forgel -n 3` in an empty folder, kry /K1 to /K3 are there.\n"
    "All new keys are written and synced to the disk, or the file is left as it was.\n"
    "\n"
    "Exit codes: 0 done, 1 the file cannot be opened or written, 2 bad arguments,\n"
    "3 the file is not a whole number of 240-byte keys, 4 the file would hold more\n"
    "than 32767 keys, 5 the random source failed, 6 the file or its link is another\n"
    "user's, or others may read it.\n";

constexpr suite::program_messages messages{"forgel", 13, "forgel [-n COUNT] [-o PATH]", usage_text};

// Counts with their noun: 1 gives "1 key", while 0 or 2 give "0 keys" or "2 keys".
std::string keys_text(long n) {
    return std::to_string(n) + (n == 1 ? " key" : " keys");
}

// Maps each failing append_status to an error, its notes and an exit code; run calls it only when
// status is not ok. The errno text comes from saved_errno, which append_keys fills for open,
// random and write failures.
int report_failure(const append_result& r, const options& o) {
    const std::string why = std::strerror(r.saved_errno);
    const std::string shown = suite::quoted(o.path);
    switch (r.status) {
        case append_status::ok:
            return exit_ok;
        case append_status::open_failed:
            messages.error("Cannot open key file " + shown + " for writing (" + why + ")");
            return exit_file;
        case append_status::not_regular:
            messages.error(shown + " is not a regular file");
            messages.note("Name a key file with -o PATH.");
            return exit_file;
        case append_status::shared:
            messages.error("Key file " + shown + " belongs to another user, or others may read it");
            messages.note(
                "Keys are secret: it is left untouched. Make it yours alone (chmod go-r),");
            messages.note("or name a key file of your own with -o PATH.");
            return exit_shared;
        case append_status::broken_length:
            messages.error("Key file " + shown + " not of integral size (" +
                           std::to_string(r.old_length) + " bytes, not a multiple of 240)");
            messages.note("It is left untouched. Move it away, or name another file with -o PATH.");
            return exit_broken_file;
        case append_status::too_many_keys:
            // Example: a file of 32760 keys (7862400 bytes) run with -n 10 would reach 32770, so
            // the message names the 32760 held and the 10 asked for.
            messages.error("Key file " + shown + " holds " +
                           keys_text(static_cast<long>(r.old_length / suite::key_size)));
            messages.note("Adding " + keys_text(o.count) +
                          " would pass the limit of 32767 keys a file can hold.");
            messages.note("Nothing was added.");
            return exit_too_many_keys;
        case append_status::random_failed:
            messages.error("The system's random source failed (" + why + ")");
            messages.note("No keys were added; the key file is as it was.");
            return exit_random;
        case append_status::write_failed:
            messages.error("Cannot write key file " + shown + " (" + why + ")");
            messages.note("No keys were added; the key file is as it was.");
            return exit_file;
    }
    // Reached only for a status value outside the listed enumerators.
    return exit_file;
}

}  // namespace

std::string read_options(int argc, const char* const* argv, options& out) {
    suite::command_line line;
    // A complaint from the generic reader, such as an unknown option or a missing value, is
    // returned before any option is looked at.
    if (std::string complaint = suite::read_command_line(argc, argv, "", "no", line);
        !complaint.empty())
        return complaint;
    out.help = line.help;
    out.version = line.version;
    // Options are taken in order, so a later -n or -o overrides an earlier one; help does not stop
    // the loop, so "-h -n 3" still yields count 3.
    for (const auto& [letter, value] : line.options) {
        if (letter == 'n') {
            std::uint32_t count = 0;
            // Values above max_keys, or not a plain number such as -1 or 5x, come back as a
            // complaint, so the value always fits in int.
            if (std::string complaint = suite::read_number_argument(
                    "Key count", value, static_cast<std::uint32_t>(max_keys), count);
                !complaint.empty())
                return complaint;
            out.count = static_cast<int>(count);
        } else {
            if (value.empty()) return "Option -o needs a file name";
            out.path = value;
        }
    }
    if (!line.operands.empty()) return "Unexpected argument " + suite::quoted(line.operands[0]);
    return "";
}

int run(int argc, const char* const* argv) {
    platform::writes_fail_past_size_limit();
    options o;
    const std::string complaint = read_options(argc, argv, o);
    // A settled code for help, version or a usage error ends the run before the key file is
    // opened.
    if (const auto code = messages.settle(complaint, o.help, o.version, exit_usage)) return *code;

    system_random rng;
    const append_result r = append_keys(o.path, o.count, rng);
    if (r.status != append_status::ok) return report_failure(r, o);

    const std::string shown = suite::quoted(o.path);
    // Example: a 480-byte file holds 2 keys; with -n 3, before is 2 and after is 5, and the report
    // reads keys 3 to 5 of 5.
    const long before = static_cast<long>(r.old_length / suite::key_size);
    const long after = before + o.count;
    // existed is false only when there was no file; with count 0 none is created, so the report
    // says it does not exist.
    if (o.count == 0 && !r.existed)
        messages.report("No keys added; %s does not exist.\n", shown.c_str());
    else if (o.count == 0)
        messages.report("No keys added; %s holds %s.\n", shown.c_str(), keys_text(before).c_str());
    else if (o.count == 1)
        messages.report("1 new key appended to %s: key %ld of %ld.\n", shown.c_str(), after, after);
    else
        messages.report("%d new keys appended to %s: keys %ld to %ld of %ld.\n", o.count,
                        shown.c_str(), before + 1, after, after);
    return exit_ok;
}

}  // namespace forgel
