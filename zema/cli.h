// zema's command line and run: zema [-n COUNT] [-o PATH] [-f] NUMERATOR DENOMINATOR.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zema {

enum exit_code : int {
    exit_ok = 0,
    exit_file = 1,       // the output cannot be created or written; an older one is kept
    exit_usage = 2,      // bad arguments
    exit_zero = 3,       // the denominator is 0
    exit_no_room = 4,    // the digits would not fit on the disk
    exit_exists = 5,     // the output exists and -f was not given
    exit_no_digits = 6,  // a whole number: no digits after the point (and no -n)
};

struct options {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    std::optional<std::uint32_t> count;  // -n: exactly this many digits
    std::string path = "DIGITS.RF";
    bool force = false;
    bool help = false;
    bool version = false;
};

// Reads the arguments (argv[1] on) into out. Empty on success, else the complaint.
std::string read_options(int argc, const char* const* argv, options& out);

// The whole program: reads the arguments, writes the digits, reports; the exit code.
int run(int argc, const char* const* argv);

}  // namespace zema
