#include "kry/front/names.h"

#include <gtest/gtest.h>

namespace {

TEST(DeriveOutName, TakesTheFirstDotOfTheWholeName) {
    struct row {
        const char* in;
        const char* out;
    };
    const row rows[] = {
        {"REPORT.TXT", "REPORT.KRY"},
        {"REPORT.C", "REPORT.KRY"},
        {"REPORT", "REPORT.KRY"},
        {"REPORT.", "REPORT.KRY"},
        {"C:\\A.B\\FILE.TXT", "C:\\A.KRYILE.TXT"},
        {"dir.d/file.txt", "dir.KRYile.txt"},
        {"./notes", ".KRYtes"},
        {"ARCHIVE.TAR.GZ", "ARCHIVE.KRY.GZ"},
    };
    for (const auto& r : rows) EXPECT_EQ(kry::derive_out_name(r.in), r.out) << r.in;
}

TEST(ParseDirective, ReadsOnlyTheSecondCharacter) {
    using kry::directive;
    struct row {
        const char* arg;
        directive d;
    };
    const row rows[] = {
        {"/E", directive::encipher},
        {"/e", directive::encipher},
        {"-E", directive::encipher},
        {"xE", directive::encipher},
        {"/Encipher", directive::encipher},
        {"/D", directive::decipher},
        {"/d", directive::decipher},
        {"/I", directive::interactive},
        {"/i", directive::interactive},
        {"/", directive::usage},
        {"", directive::usage},
        {"/X", directive::usage},
        {"E", directive::usage},
        {"/\xe5", directive::usage},
    };
    for (const auto& r : rows) EXPECT_EQ(kry::parse_directive(r.arg), r.d) << r.arg;
}

TEST(AfterPrefix, ShortArgumentsGiveNothing) {
    EXPECT_EQ(kry::after_prefix("/K5", 2), "5");
    EXPECT_EQ(kry::after_prefix("/K", 2), "");
    EXPECT_EQ(kry::after_prefix("/", 2), "");
    EXPECT_EQ(kry::after_prefix("/OTP7500", 4), "7500");
    EXPECT_EQ(kry::after_prefix("/OT", 4), "");
}

TEST(StoredNameAllowed, OnlyNamesBelowTheCurrentFolder) {
    for (const char* ok : {"A.TXT", "sub/A.TXT", "..A", "A..", "a/..b/c", "C:\\..\\X", "./A", ""})
        EXPECT_TRUE(kry::stored_name_allowed(ok)) << ok;
    for (const char* bad : {"/etc/passwd", "../X", "..", "a/../b", "a/..", "//x", "a//../b"})
        EXPECT_FALSE(kry::stored_name_allowed(bad)) << bad;
}

}  // namespace
