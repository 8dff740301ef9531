// Exit codes of kry. 0 to 8, 10, 11 and 99 are the program's own of old; the codes
// from 12 on report failures it never checked for.
#pragma once

namespace kry {

enum exit_code : int {
    exit_ok = 0,
    exit_key_path = 1,             // KRY.KEY not here and the typed path cannot be opened
    exit_otp_decipher = 2,         // /D: one-time-pad size outside 1300 to 20000
    exit_otp_encipher = 3,         // /E: the same
    exit_cipher_mode = 4,          // /I: mode key neither E nor D
    exit_otp_interactive = 5,      // /I: one-time-pad size outside 1300 to 20000
    exit_input_open = 6,           // input cannot be opened for binary read and update
    exit_output_open = 7,          // output cannot be created
    exit_usage_log_open = 8,       // KRY.LOG cannot be opened
    exit_key_file_size = 10,       // key file length not a multiple of 240
    exit_key_number = 11,          // key number invalid
    exit_name_too_long = 12,       // a given or typed file name longer than 80 characters
    exit_no_key = 13,              // no key chosen at the key prompt
    exit_zero_divisor_key = 14,    // a record of the key has a divisor of 0
    exit_output_is_input = 15,     // the output would overwrite the input file itself
    exit_short_cipher = 16,        // cipher-text input shorter than its 81-byte name field
    exit_no_input_name = 17,       // standard input ended before a file name was given
    exit_read_failed = 18,         // the input could not be read to its end
    exit_write_failed = 19,        // the output could not be written completely
    exit_trace_failed = 20,        // STAT.LOG could not be written
    exit_zero_divisor_run = 21,    // a fed divisor wrapped to 0 during the run
    exit_input_too_large = 22,     // the input is too large for the cipher-text format
    exit_wipe_failed = 23,         // the plaintext could not be overwritten; it is kept
    exit_usage_log_write = 24,     // the output is complete but the KRY.LOG entry could not
                                   // be written: the input is kept
    exit_input_not_regular = 25,   // the input is a pipe, a device or a socket
    exit_input_changed = 26,       // the input changed during the run; it is kept
    exit_own_file = 27,            // the input or output is the key file, KRY.LOG or STAT.LOG
    exit_stored_name = 28,         // the stored name is absolute or has a ".." component
    exit_foreign_link = 29,        // an output or log name is another user's symbolic link
    exit_key_not_regular = 30,     // the key file is a pipe, a device or a folder
    exit_damaged_cipher = 31,      // cipher-text length not 81 plus an even number
    exit_check_failed = 32,        // a deciphered byte does not encipher back: wrong key,
                                   // wrong pad size or a damaged cipher text
    exit_extra_arguments = 33,     // /E or /D with more arguments than it has places for
    exit_output_exists = 34,       // the output exists and was not to be replaced
    exit_input_in_use = 35,        // another run holds the input
    exit_input_kept = 36,          // the input cannot be removed: kept whole, output complete
    exit_delete_failed = 37,       // the input could not be deleted after the run
    exit_output_not_regular = 38,  // a derived or stored output name is a pipe or a device
    exit_not_cipher_text = 39,     // the name field holds no terminated printable name
    exit_name_control = 40,        // a file name holds control characters
    exit_shared_file = 41,         // a log or the output is another user's, or others may read it
    exit_clear_byte = 42,          // a byte would be stored in the clear: enciphering stopped
    exit_usage_mistake = 43,       // a usage mistake: the usage screen was shown, nothing done
    exit_output_other_kind = 44,   // /Y or a yes would replace a file the run does not write
    exit_output_taken = 45,        // the output's name was taken by another file during the run
    exit_key_env = 46,             // KRY_KEY names no key file that can be opened
    exit_output_link = 47,         // a typed output link leads nowhere it can be resolved
    exit_key_shared = 53,          // the key file is another user's, or others may read it
    exit_input_not_set_aside = 54, // the input could not be renamed for its overwriting: kept
    exit_stat_log_open = 99,       // STAT.LOG cannot be opened
};

}  // namespace kry
