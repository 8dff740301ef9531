// What becomes of the input once the output is in place: overwritten and deleted,
// deleted, or kept with the reason said.
#include "kry/front/stages.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/exit_codes.h"
#include "kry/front/tone.h"
#include "kry/front/wipe.h"
#include "platform/files.h"

using namespace cp437::literals;

namespace kry {

// The output is complete and on disk: the input goes now, when it may. Enciphering
// overwrites the plaintext and deletes it, deciphering deletes the cipher text.
void driver::consume_input() {
    if (out_file.direct()) {
        if (cmdline_run)
            console::print_names(
                "\n\n■ >> Not deleted: <%s> is kept, as <%s> is no regular file.\n"_cp,
                {in_name, out_name});
        return;
    }
    if (!input_unchanged()) input_changed();
    if (const char* why = why_kept()) {
        if (cmdline_run) {
            console::print_names("\n\n■ >> Not deleted: <%s> is kept, as it "_cp, {in_name});
            console::print("%s.\n", why);
        }
        return;
    }
    // Found out before anything is overwritten: a file that could not be removed
    // afterwards would stay behind overwritten, its plaintext lost.
    if (const int error = platform::why_not_removable(in_name)) input_not_removable(error);
    if (cipher_mode) {
        if (cmdline_run)
            console::print_names("\n\n■ >> Automatically Deleting File: <%s>\n"_cp, {in_name});
        remove_input(wipe_input());
    } else {
        remove_input(in_name);
    }
    if (!cipher_mode) {
        if (cmdline_run) console::print_names("\n\n■ >> Removing File: <%s>\n"_cp, {in_name});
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
    abnormal_end(exit_input_changed, __LINE__);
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
    abnormal_end(exit_input_kept, __LINE__);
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
        abnormal_end(exit_input_not_set_aside, __LINE__);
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
    abnormal_end(exit_wipe_failed, __LINE__);
}

void driver::remove_input(const std::string& name) {
    // The wipe took a while: the name must still be the file's before it goes. The file
    // stays open, and so locked, until its name is gone.
    if (!in_file.is_named(name)) input_changed(cipher_mode);
    const int error = platform::remove_file(name.c_str()) ? 0 : errno;
    in_file.close();
    if (error == 0) return;
    const bool logged = write_log_entry();
    start_late_error();
    console::print_names("■ Error: Cannot delete file < %s >"_cp, {in_name});
    console::print(" (%s)\n", std::strerror(error));
    if (cipher_mode)
        console::print("         It has been overwritten: it no longer holds the plaintext.\n");
    console::print_names("         The output < %s > is complete.\n", {out_name});
    if (!logged) console::print("         Its entry could not be written to KRY.LOG.\n");
    abnormal_end(exit_delete_failed, __LINE__);
}

}  // namespace kry
