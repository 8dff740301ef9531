/*
 * Parses the suite's command lines and answers --version. read_command_line sorts argv into help
 * and version requests, lettered options with or without values, and operands. read_whole_number
 * and read_number_argument check a decimal text against an upper limit. Each reader returns a
 * complaint string, empty on success, so the caller decides how to tell it; answer_version instead
 * prints at once and gives an exit code.
 */
#include "cli/arguments.h"

#include <cstdio>

namespace suite {

const char* suite_version() {
    // The project's version in the top CMakeLists.txt, which the packages carry too.
    return SUITE_VERSION;
}

std::string version_line(std::string_view program) {
    return std::string(program) + " " + suite_version() + "\n";
}

std::optional<int> answer_version(int argc, const char* const* argv, const char* program) {
    // Only argv[1] is looked at, so a --version further along the line is left to the program's
    // own reading.
    if (argc < 2 || !is_version_argument(argv[1])) return std::nullopt;
    std::fputs(version_line(program).c_str(), stdout);
    return 0;
}

bool read_whole_number(std::string_view text, std::uint32_t max, std::uint32_t& out) {
    std::size_t width = 1;
    // width counts the decimal digits of max: for 32767, rest runs 3276, 327, 32, 3 and then 0, so
    // width goes from 1 to 5.
    for (std::uint32_t rest = max / 10; rest > 0; rest /= 10) ++width;
    // Capping the length first keeps value far inside 64 bits (ten digits at most for any 32-bit
    // max). Leading zeros count toward it, so "000001" fails for 32767.
    if (text.empty() || text.size() > width) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Text within the width can still be too large, as "32768" is for 32767.
    if (value > max) return false;
    // out is written only here, so it is untouched on every failure.
    out = static_cast<std::uint32_t>(value);
    return true;
}

std::string read_number_argument(std::string_view what, std::string_view text, std::uint32_t max,
                                 std::uint32_t& out) {
    if (read_whole_number(text, max, out)) return "";
    return std::string(what) + " " + quoted(text) + " is not a whole number from 0 to " +
           std::to_string(max);
}

std::string read_command_line(int argc, const char* const* argv, std::string_view flags,
                              std::string_view valued, command_line& out) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-", any text not opening with '-', and everything after "--" is an operand, and
        // reading goes on after an operand.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            out.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
        } else if (is_help_argument(arg)) {
            out.help = true;
        } else if (is_version_argument(arg)) {
            out.version = true;
        } else if (arg.size() == 2 && flags.find(arg[1]) != std::string_view::npos) {
            out.options.emplace_back(arg[1], std::string_view{});
        } else if (arg[1] != '-' && valued.find(arg[1]) != std::string_view::npos) {
            // The value may follow directly (-n20) or as the next argument (-n 20).
            std::string_view value = arg.substr(2);
            if (value.empty()) {
                if (i + 1 >= argc) return "Option " + std::string(arg) + " needs a value";
                // The next argument becomes the value whatever it looks like, so "-o -f" gives o
                // the value "-f"; ++i keeps it from being read again.
                value = argv[++i];
            }
            out.options.emplace_back(arg[1], value);
        } else {
            return "Unknown option " + quoted(arg);
        }
    }
    return "";
}

}  // namespace suite
