// adngram: asks the ten M.A.D. values, counts the address gaps of every digit in
// DIGITS.RF and writes the table to ADN-GRAM.RF and to the screen.
#pragma once

namespace adngram {

// Exit codes. 1 is the program's own of old; the others report what it never checked.
enum exit_code : int {
    exit_ok = 0,
    exit_open_failed = 1,   // DIGITS.RF or ADN-GRAM.RF cannot be opened
    exit_read_failed = 2,   // DIGITS.RF could not be read to its end
    exit_write_failed = 3,  // ADN-GRAM.RF could not be written; an older one is kept
    exit_not_regular = 4,   // DIGITS.RF is a pipe or a device
    exit_usage = 5,         // an argument was given: adngram takes none
    exit_foreign_table = 6,  // ADN-GRAM.RF is another user's link, or another user's file
                             // that the folder lets only its owner replace
};

// Runs adngram and returns the exit code: it takes no arguments but --help or -h.
// Expects a console session to be open.
int run(int argc, char** argv);

}  // namespace adngram
