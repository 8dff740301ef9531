// What the programs make of their command lines, the same in each.
#pragma once

#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/cp437.h"

namespace suite {

// --help and -h ask for the usage at once, whatever else the program would do first.
inline bool is_help_argument(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

// For a program that takes no arguments but --help and -h: the exit code when the
// command line ends the run (help shown, 0; an argument with no place told on the way
// to standard error, usage_code), or nothing when the run goes on.
inline std::optional<int> no_arguments(int argc, char** argv, const char* program,
                                       const char* help, int usage_code) {
    using namespace cp437::literals;
    if (argc < 2) return std::nullopt;
    if (is_help_argument(argv[1])) {
        console::write(help);
        return 0;
    }
    console::errors_follow();
    console::print("■ Error: %s takes no arguments: < "_cp, program);
    console::print_names("%s > has no place.\n\n", {argv[1]});
    console::write(help);
    return usage_code;
}

}  // namespace suite
