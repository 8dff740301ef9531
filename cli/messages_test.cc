/*
 * Checks the exact bytes program_messages writes, capturing standard error and output: the three
 * UTF-8 bytes of the marker, the name in capitals, the note indent, and settle's order of answers.
 */
#include "cli/messages.h"

#include <gtest/gtest.h>

#include "cli/arguments.h"

namespace {

// The bytes the programs' users and scripts see: the ■ in UTF-8, the name in capitals,
// the notes indented by the program's own width.
TEST(ProgramMessages, ErrorNoteAndReportBytes) {
    // note_indent 13 puts thirteen blanks before "Nothing was added."
    const suite::program_messages forgel{"forgel", 13, "forgel [-n COUNT]", "help\n"};
    testing::internal::CaptureStderr();
    forgel.error("Key count < x > is bad");
    forgel.note("Nothing was added.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\xE2\x96\xA0 FORGEL ERROR: Key count < x > is bad\n"
              "             Nothing was added.\n");

    testing::internal::CaptureStdout();
    // report adds only the marker and ">> " before the formatted text.
    forgel.report("%d new keys appended to %s.\n", 3, "< K >");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\xE2\x96\xA0 >> 3 new keys appended to < K >.\n");
}

TEST(ProgramMessages, SettleTellsTheUsageOrAnswersHelpAndVersion) {
    const suite::program_messages zema{"zema", 12, "zema [-f] N D", "the help\n"};
    testing::internal::CaptureStderr();
    // The complaint is told even with help and version set, and settle returns the usage code 2.
    EXPECT_EQ(zema.settle("Unknown option < -x >", true, true, 2), 2);  // the complaint first
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\xE2\x96\xA0 ZEMA ERROR: Unknown option < -x >\n"
              "            Usage: zema [-f] N D; zema --help tells more.\n");

    testing::internal::CaptureStdout();
    // With help and version both set, only the help text is printed, so standard output holds
    // exactly the help text and one version line.
    EXPECT_EQ(zema.settle("", true, true, 2), 0);
    EXPECT_EQ(zema.settle("", false, true, 2), 0);
    // A clean command line prints nothing and lets the run go on.
    EXPECT_EQ(zema.settle("", false, false, 2), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "the help\n" + suite::version_line("zema"));
}

}  // namespace
