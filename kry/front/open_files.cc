// Opening the run's files: the input and its stored name, the output and the logs.
#include "kry/front/stages.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/exit_codes.h"
#include "platform/files.h"

using namespace cp437::literals;

namespace kry {

void driver::open_files() {
    key_file.close();
    // What a run killed while it overwrote its input left behind.
    platform::remove_leftovers(usage_log_name, wipe_mark);
    platform::remove_leftovers(in_name, wipe_mark);
    open_input();
    if (!cipher_mode) read_stored_name();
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
        abnormal_end(exit_output_is_input, __LINE__);
    }
    // The standard output may have been sent into one of the run's own files.
    refuse_own_file(to_stdout ? std::string("/dev/stdout") : out_path);
    refuse_foreign_link(usage_log_name);
    // Only enciphering writes the trace; a deciphering run leaves STAT.LOG alone.
    stat_wanted = cipher_mode && stat_log_wanted();
    if (stat_wanted) refuse_foreign_link(stat_log_name);
    check_output_target();
    open_outputs();
}

void driver::open_input() {
    // Only enciphering overwrites its input. Not blocking: a pipe with no writer must
    // not keep the run from refusing it.
    const bool opened = in_file.open(
        in_name, cipher_mode ? platform::file::access::update : platform::file::access::read);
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
        abnormal_end(exit_input_not_regular, __LINE__);
    }
    if (!opened) {
        error_screen();
        console::print_names("■ Error: Cannot open file < %s > for READING\n"_cp, {in_name});
        if (open_error != ENOENT) console::print("         (%s)\n", std::strerror(open_error));
        if (cipher_mode && (open_error == EACCES || open_error == EROFS) &&
            platform::may_read(in_name)) {
            console::print(
                "         It can be read, but KRY overwrites the plaintext once it is\n");
            console::print("         enciphered, and this file may not be written.\n");
        }
        abnormal_end(exit_input_open, __LINE__);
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
        abnormal_end(exit_input_in_use, __LINE__);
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
        abnormal_end(exit_short_cipher, __LINE__);
    }
    const std::optional<std::string> stored = stored_name(field, name_field_size);
    if (!stored) {
        // Every cipher text starts with the name of its plaintext: printable characters
        // ended by a zero byte within the field.
        error_screen();
        console::print_names("■ Error: File < %s > is no KRY cipher text:\n"_cp, {in_name});
        console::print("         its first 81 bytes hold no file name of printable characters.\n");
        console::print("         Nothing was written; the file is kept.\n");
        abnormal_end(exit_not_cipher_text, __LINE__);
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
        abnormal_end(exit_damaged_cipher, __LINE__);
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
    abnormal_end(exit_stored_name, __LINE__);
}

void driver::open_outputs() {
    // The deciphered plaintext is as confidential as it was before enciphering: a new
    // one is for its owner only. A stored name is followed only below this folder.
    const bool stored = !cipher_mode && !out_given;
    if (!(to_stdout ? out_file.open_standard_output()
                    : out_file.open(out_path, cipher_mode ? 07777 : 0700, stored))) {
        const int error = errno;
        error_screen();
        console::print_names("■ Error: Cannot open file < %s > for WRITING\n"_cp, {out_name});
        if (!cipher_mode && error == ENOENT) {
            console::print(
                "         Directory path not defined.  Please create the above directory path\n");
            console::print("         and then try decryption again.\n");
        } else if (error != ENOENT) {
            console::print("         (%s)\n", why_not_opened(error));
        }
        abnormal_end(exit_output_open, __LINE__);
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
        fatal(exit_usage_log_open, suite::trailer_form::tab, __LINE__);
    }
    if (log_file.shared()) refuse_shared(usage_log_name, "the names, key number and pad size");
    // The trace holds every plaintext byte and the key's running fractions in the
    // clear: a new one is readable by its owner only.
    if (stat_wanted && !stat_file.open(stat_log_name, 0600, platform::log_made::by_first_append)) {
        const int error = errno;
        console::errors_follow();
        console::print("Error: Cannot open file < %s > for WRITING\n", stat_log_name);
        console::print("         (%s)\n", why_not_opened(error));
        fatal(exit_stat_log_open, suite::trailer_form::tab, __LINE__);
    }
    if (stat_wanted && stat_file.shared())
        refuse_shared(stat_log_name, "the trace of this run, which holds the whole plaintext");
    tell_stat_log_waits(stat_file, cmdline_run);
}

}  // namespace kry
