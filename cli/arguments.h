// What the programs make of their command lines, the same in each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"

namespace suite {

// --help and -h ask for the usage at once, whatever else the program would do first.
inline bool is_help_argument(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

// --version asks for the program's name and the suite's version.
inline bool is_version_argument(std::string_view arg) {
    return arg == "--version";
}

// The suite's version, one for every program.
const char* suite_version();

// What --version prints: the program's name and the suite's version, and a line end.
std::string version_line(std::string_view program);

// For the programs that draw a screen: --version as the first argument is answered on
// standard output at once, before the console is set up. The exit code then, or nothing
// when the run goes on.
std::optional<int> answer_version(int argc, const char* const* argv, const char* program);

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

// A command line of options and operands, as the programs with options read it.
struct command_line {
    bool help = false;     // -h or --help
    bool version = false;  // --version
    std::vector<std::pair<char, std::string_view>> options;  // letter and value, in order
    std::vector<std::string_view> operands;
};

// Reads argv[1] on into out: -h, --help and --version; "-X" for each letter X of flags;
// "-X VALUE" or "-XVALUE" for each letter X of valued; "--" ends the options, and every
// other argument is an operand. Empty on success, else the complaint, with the
// argument it names shown as name_text shows it.
std::string read_command_line(int argc, const char* const* argv, std::string_view flags,
                              std::string_view valued, command_line& out);

// A whole number from 0 to max written in decimal digits alone (no sign, no blank), in
// no more characters than max has digits. False, and out untouched, otherwise.
bool read_whole_number(std::string_view text, std::uint32_t max, std::uint32_t& out);

// As read_whole_number for an argument: empty on success, else the complaint
// "WHAT < text > is not a whole number from 0 to MAX".
std::string read_number_argument(std::string_view what, std::string_view text, std::uint32_t max,
                                 std::uint32_t& out);

// An argument inside a complaint or a report, between "< " and " >": its control
// characters never reach the terminal.
inline std::string quoted(std::string_view arg) {
    return "< " + console::name_text(arg) + " >";
}

}  // namespace suite
