// forgel's command line and run: forgel [-n COUNT] [-o PATH] [--].
#pragma once

#include <string>

namespace forgel {

enum exit_code : int {
    exit_ok = 0,
    exit_file = 1,           // the key file cannot be opened or written; it is as it was
    exit_usage = 2,          // bad arguments
    exit_broken_file = 3,    // the key file's length is not a multiple of 240
    exit_too_many_keys = 4,  // the key file would hold more than 32767 keys
    exit_random = 5,         // the system's random source failed
    exit_shared = 6,         // the key file or its link is another user's, or others may read it
};

struct options {
    int count = 1;
    std::string path = "KRY.KEY";
    bool help = false;
    bool version = false;
};

// Reads the arguments (argv[1] on) into out. Empty on success, else the complaint.
std::string read_options(int argc, const char* const* argv, options& out);

// The whole program: reads the arguments, appends the keys, reports; the exit code.
int run(int argc, const char* const* argv);

}  // namespace forgel
