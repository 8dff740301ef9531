// vantor: counts the keys of a key file, lets the user pick one and appends its ten
// records as text, under a date and time stamp, to KRY_KEY.ASC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "format/key_format.h"

namespace vantor {

// Exit codes. 1 is the program's own of old; the others report failures it never checked.
enum exit_code : int {
    exit_ok = 0,
    exit_open_failed = 1,     // the key file or KRY_KEY.ASC cannot be opened
    exit_extract_failed = 2,  // KRY_KEY.ASC could not be written; it is left as it was
    exit_key_unreadable = 3,  // the chosen key could not be read from the key file
    exit_not_regular = 4,     // the key file is a pipe or a device
    exit_shared_extract = 5,  // KRY_KEY.ASC or its link is another user's, or others may read it
    exit_usage = 6,           // more than one argument: vantor takes one key file
    exit_shared_key = 7,      // the key file is another user's, or others may read it
};

// The highest key number a 16-bit key count can offer.
inline constexpr std::int16_t most_keys = 32767;

// The keys a key file of this length offers: whole keys only, at most 32767.
std::int16_t offered_keys(std::uint64_t length);

// The rest of the stamp line after its ">>": " Friday March 15, 1996. Day 75 02:02:34 PM
// <<" and the line end, followed by two empty lines.
std::string write_date_stamp(const std::tm& t);

// The extract block of key number n, with "\n" line ends (the file gets CR LF).
std::string extract_block(std::int16_t n, const suite::key& k, const std::tm& t);

// Runs vantor with its command line and returns the exit code. Expects a console
// session to be open.
int run(int argc, char** argv);

}  // namespace vantor
