// Exit codes of zema-s. 0 and 1 are the program's own of old; the codes from 2 on
// report what it never checked for.
#pragma once

namespace zema_s {

enum exit_code : int {
    exit_ok = 0,
    exit_open_failed = 1,       // DIGITS.RF cannot be read, or an output cannot be created
    exit_no_answers = 2,        // standard input ended before a usable fraction was given
    exit_divisor_wrapped = 3,   // the grown divisor passed 2^32: run stopped before a
                                // digit above 9 or a division by 0
    exit_feed_unreadable = 4,   // DIGITS.RF could not be read to its end
    exit_write_failed = 5,      // an output file could not be written completely
    exit_feed_too_long = 6,     // DIGITS.RF holds more than 4,294,967,295 bytes
    exit_feed_not_regular = 7,  // DIGITS.RF is a pipe or a device
    exit_usage = 8,             // an argument was given: zema-s takes none
    exit_foreign_output = 9,    // an output is another user's link, or another user's file
                                // that the folder lets only its owner replace
    exit_lock_busy = 10,        // the folder's lock stayed held by another: no output placed
    exit_number_too_large = 11,  // a numerator or denominator that does not fit 32 bits
};

}  // namespace zema_s
