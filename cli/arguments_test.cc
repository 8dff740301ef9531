/*
 * Table-driven tests of the command-line readers. Each read_command_line case puts a program name
 * before its arguments, reads them with flag "f" and valued letters "n" and "o", and checks the
 * complaint. Options, operands, help and version are checked only when there is no complaint. The
 * read_whole_number cases check the result and that out keeps its earlier value on failure.
 */
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ReadCommandLine, OptionsOperandsAndTheirEnd) {
    using opts = std::vector<std::pair<char, std::string_view>>;
    using words = std::vector<std::string_view>;
    // Cases leave help and version false unless they set them; a complaint of "" means the read
    // must succeed.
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
    // Among the cases: "-n-5" takes "-5" as its value; options after the operand "1" are still
    // read; and control characters in an unknown option come out as '?' in the complaint.
    for (const auto& c : cases) {
        // The reader skips argv[0], so "prog" only fills that place.
        std::vector<const char*> argv{"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        suite::command_line line;
        const std::string complaint =
            suite::read_command_line(static_cast<int>(argv.size()), argv.data(), "f", "no", line);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(complaint, c.complaint);
        // After a complaint, line may hold what was read before the failure, so it is not
        // compared.
        if (!complaint.empty()) continue;
        EXPECT_EQ(line.options, c.options);
        EXPECT_EQ(line.operands, c.operands);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
    }
}

// Limits 32767 and UINT32_MAX test both the digit-count cap and the value cap, including
// 4294967296, which has the same length as the largest value.
TEST(ReadWholeNumber, DigitsAloneUpToTheLimit) {
    const struct {
        const char* text;
        std::uint32_t max;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {"0", 32767, true, 0},
        {"32767", 32767, true, 32767},
        {"00001", 32767, true, 1},
        {"000001", 32767, false, 0},  // longer than the limit's digits, whatever its value
        {"32768", 32767, false, 0},
        {"4294967295", UINT32_MAX, true, UINT32_MAX},
        {"4294967296", UINT32_MAX, false, 0},
        {"99999999999", UINT32_MAX, false, 0},
        {"", UINT32_MAX, false, 0},
        {"-1", UINT32_MAX, false, 0},
        {"+1", UINT32_MAX, false, 0},
        {" 1", UINT32_MAX, false, 0},
        {"5x", UINT32_MAX, false, 0},
    };
    for (const auto& c : cases) {
        // 77 is no expected value in any case, so a write on failure shows up as a changed out.
        std::uint32_t out = 77;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(suite::read_whole_number(c.text, c.max, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.value : 77u);
    }
}

}  // namespace
