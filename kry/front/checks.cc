// The checks on names and on the files they name: what kry never touches, never
// follows and never replaces unasked.
#include "kry/front/stages.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "format/decimal.h"
#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/exit_codes.h"
#include "platform/files.h"

using namespace cp437::literals;

namespace kry {

std::string driver::checked_name(const std::string& name, bool cut, int line) {
    if (!cut && has_control_characters(name)) {
        // Such a name would reach the screen, KRY.LOG and the cipher text's name field,
        // where no deciphering run could take it back.
        error_screen();
        console::print_names("■ Error: File name < %s > holds control characters\n"_cp, {name});
        console::print("         (shown as ?).  KRY shows and stores the names of its files:\n");
        console::print("         please rename the file first.\n");
        abnormal_end(exit_name_control, line);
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
    fatal(exit_name_too_long, suite::trailer_form::tab, line);
}

std::uint16_t driver::checked_otp(std::string_view text, int code, int line) {
    const suite::decimal d = suite::parse_decimal(text);
    if (!d.within(otp_min, otp_max)) {
        error_screen();
        console::print(
            "■ Error: One-time-pad size overflow/underflow.   Valid range: 1300 - 20000.\n"_cp);
        fatal(code, suite::trailer_form::tab_blank_line, line);
    }
    return static_cast<std::uint16_t>(d.wrapped);
}

// The name field holds the file's own name, never its folders: the deciphering run
// restores the file in its current folder, wherever the plaintext was.
void driver::store_own_name() {
    const std::string_view own = own_name(in_name);
    std::memcpy(name_field.data(), own.data(), own.size());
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
    abnormal_end(exit_own_file, __LINE__);
}

void driver::refuse_foreign_link(const std::string& name) {
    if (!platform::foreign_link(name)) return;
    error_screen();
    console::print_names("■ Error: < %s > is a symbolic link owned by another user\n"_cp, {name});
    console::print("         KRY does not follow it: in a shared folder it could lead anywhere.\n");
    console::print("         Please remove the link, or run KRY in a folder of your own.\n");
    abnormal_end(exit_foreign_link, __LINE__);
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
    abnormal_end(exit_output_link, __LINE__);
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
    return cipher_mode ? cipher_text : !cipher_text;
}

void driver::refuse_other_kind() {
    error_screen();
    if (cipher_mode) {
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
    abnormal_end(exit_output_other_kind, __LINE__);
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
            abnormal_end(exit_output_not_regular, __LINE__);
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
    abnormal_end(exit_output_exists, __LINE__);
}

void driver::refuse_shared(const std::string& name, const char* holds) {
    error_screen();
    console::print_names("■ Error: < %s > belongs to another user, or others may read it.\n"_cp,
                         {name});
    console::print("         It would receive %s.\n", holds);
    console::print("         Please remove it or make it yours alone (chmod go-r), or run KRY\n");
    console::print("         in a folder of your own.\n");
    abnormal_end(exit_shared_file, __LINE__);
}

}  // namespace kry
