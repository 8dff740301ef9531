// What the programs make of their command lines, the same in each.
#pragma once

#include <string_view>

namespace suite {

// --help and -h ask for the usage at once, whatever else the program would do first.
inline bool is_help_argument(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

}  // namespace suite
