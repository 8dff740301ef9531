/*
 * Table test of the command-line reader. Each case puts a placeholder program name before its
 * arguments, reads them with flag "f" and valued letters "n" and "o", and checks the complaint.
 * Options, operands, help and version are compared only when the read succeeded, in the order they
 * were read.
 */
#include "common/arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ReadCommandLine, OptionsOperandsAndTheirEnd) {
    using opts = std::vector<std::pair<char, std::string_view>>;
    using words = std::vector<std::string_view>;
    // A case that does not set help or version expects both false; complaint "" expects success.
    const struct {
        std::vector<const char*> args;
        const char* complaint;  // "" for none
        opts options;
        words operands;
        bool help = false;
        bool version = false;
    } cases[] = {
        {{"-n", "20", "-f", "-oX", "1", "7"}, "", {{'n', "20"}, {'f', ""}, {'o', "X"}}, {"1", "7"}},
        {{"-n-5", "-o", "-f"}, "", {{'n', "-5"}, {'o', "-f"}}, {}},
        // "--" ends the options: what follows is an operand, however it looks.
        {{"-f", "--", "-1", "--help", "-o"}, "", {{'f', ""}}, {"-1", "--help", "-o"}},
        {{"-", "3"}, "", {}, {"-", "3"}},
        {{"1", "--version", "-h"}, "", {}, {"1"}, true, true},
        {{"-n"}, "Option -n needs a value", {}, {}},
        {{"-fx"}, "Unknown option < -fx >", {}, {}},
        {{"--count=3"}, "Unknown option < --count=3 >", {}, {}},
        {{"-\x1b]0;x\x07"}, "Unknown option < -?]0;x? >", {}, {}},
    };
    // Covered: attached and separate values, "--" ending the options, a lone "-" as operand,
    // options after an operand, a missing value, unknown short and long options, and control
    // characters shown as '?'.
    for (const auto& c : cases) {
        std::vector<const char*> argv{"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        suite::command_line line;
        const std::string complaint =
            suite::read_command_line(static_cast<int>(argv.size()), argv.data(), "f", "no", line);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(complaint, c.complaint);
        // A failed read may leave part of line filled, so only the complaint is checked then.
        if (!complaint.empty()) continue;
        EXPECT_EQ(line.options, c.options);
        EXPECT_EQ(line.operands, c.operands);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
    }
}

}  // namespace
