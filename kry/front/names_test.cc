/*
 * Tests the command-line name helpers with row tables. They cover the output name, where only the
 * last extension of the file's own name is replaced, the directive read from the second character,
 * the prefix and number checks of /K and /OTP, and the rules a cipher text's stored name must
 * pass. Rows differ under _WIN32, where backslashes and drive letters separate folders.
 */
#include "kry/front/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A dot that only begins the name starts no extension. In "..x", the last dot is at 1, but the
// first non-dot is at 2, which is not before it, so ".KRY" is appended. In "REPORT." the dot ends
// an empty extension that still goes.
TEST(DeriveOutName, ReplacesTheLastExtensionOfTheFilesOwnName) {
    struct row {
        const char* in;
        const char* out;
    };
    const row rows[] = {
        // Names of one dot and up to three characters after it: as they always were.
        {"REPORT.TXT", "REPORT.KRY"},
        {"REPORT.C", "REPORT.KRY"},
        {"REPORT", "REPORT.KRY"},
        {"REPORT.", "REPORT.KRY"},
        // Longer and further extensions: only the last one goes.
        {"data.json", "data.KRY"},
        {"v1.0.txt", "v1.0.KRY"},
        {"archive.tar.gz", "archive.tar.KRY"},
        {".bashrc", ".bashrc.KRY"},
        {"..x", "..x.KRY"},
        {"dir/.profile", "dir/.profile.KRY"},
#ifdef _WIN32
        {"C:\\A.B\\FILE.TXT", "C:\\A.B\\FILE.KRY"},
        {"C:FILE.TXT", "C:FILE.KRY"},
        {"C:\\A.B\\FILE", "C:\\A.B\\FILE.KRY"},
#else
        {"C:\\A.B\\FILE", "C:\\A.KRY"},  // a backslash is part of a name here
#endif
        // Folders keep their names; the cipher text stands beside the plaintext.
        {"dir.d/file.txt", "dir.d/file.KRY"},
        {"a.b/c.d/REPORT", "a.b/c.d/REPORT.KRY"},
        {"./notes", "./notes.KRY"},
        {"/abs/x.tar.gz", "/abs/x.tar.KRY"},
    };
    for (const auto& r : rows) EXPECT_EQ(kry::derive_out_name(r.in), r.out) << r.in;
}

// A path ending in a separator has an empty own name.
TEST(OwnName, DropsTheFolders) {
    EXPECT_EQ(kry::own_name("/a/b/REPORT.TXT"), "REPORT.TXT");
    EXPECT_EQ(kry::own_name("REPORT.TXT"), "REPORT.TXT");
    EXPECT_EQ(kry::own_name("dir/"), "");
}

// "E" has no second character, so it is usage. The byte \xe5 is outside a to z, so it is not
// upper-cased and matches no directive.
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

// An argument no longer than the skip gives the empty text rather than reading past its end.
TEST(AfterPrefix, ShortArgumentsGiveNothing) {
    EXPECT_EQ(kry::after_prefix("/K5", 2), "5");
    EXPECT_EQ(kry::after_prefix("/K", 2), "");
    EXPECT_EQ(kry::after_prefix("/", 2), "");
    EXPECT_EQ(kry::after_prefix("/OTP7500", 4), "7500");
    EXPECT_EQ(kry::after_prefix("/OT", 4), "");
}

// Only the form is checked: twenty nines pass although they fit no 64-bit integer, while a lone
// minus fails because no digit follows it.
TEST(IsNumberText, DigitsWithAnOptionalMinusOrNothing) {
    for (const char* good : {"", "1", "0007500", "-1", "99999999999999999999"})
        EXPECT_TRUE(kry::is_number_text(good)) << good;
    for (const char* bad : {"1abc", "1300junk", "+1", "-", " 1", "1 ", "--1", "1-", "0x10"})
        EXPECT_FALSE(kry::is_number_text(bad)) << bad;
}

// Outside Windows, a backslash is part of one name. Any ".." component is refused, even one that a
// walk from a/ would only partly cancel.
TEST(StoredName, MayNameNoPlaceOutsideTheCurrentFolder) {
    struct row {
        const char* name;
        bool allowed;
    };
    const row rows[] = {
        {"A.TXT", true},
        {"..", false},
        {"../A.TXT", false},
        {"/etc/passwd", false},
#ifdef _WIN32
        // Here a stored name names a file of the current folder only.
        {"sub/A.TXT", false},
        {"sub\\A.TXT", false},
        {"C:A.TXT", false},
        {"C:\\A.TXT", false},
        {"\\\\server\\share\\A.TXT", false},
#else
        {"sub/A.TXT", true},  {"a/../../A.TXT", false},
        {"sub\\A.TXT", true},  // one name with a backslash in it
#endif
    };
    for (const auto& r : rows) EXPECT_EQ(kry::stored_name_allowed(r.name), r.allowed) << r.name;
}

TEST(StoredName, OnlyATerminatedNameOfPrintableCharacters) {
    using namespace std::string_literals;
    struct row {
        std::string field;  // padded with zero bytes to 81
        std::optional<std::string> name;
    };
    const row rows[] = {
        {"A.TXT"s, "A.TXT"},
        {"sub/r\xc3\xa9sum\xc3\xa9.txt"s, "sub/r\xc3\xa9sum\xc3\xa9.txt"},
        {std::string(80, 'B'), std::string(80, 'B')},
        {std::string(81, 'A'), std::nullopt},  // no terminator within the field
        {"\0A.TXT"s, std::nullopt},            // empty
        {"A\nB"s, std::nullopt},
        {"\x1b[2J"s, std::nullopt},
        {"A\x7f"s, std::nullopt},
    };
    // The field is padded with zeros to 81 bytes, so 80 B's still end in a zero, while 81 A's
    // leave no terminator and are refused. Control bytes such as newline, escape and 0x7F are
    // refused too, but UTF-8 bytes above 0x7F are kept.
    for (const auto& r : rows) {
        auto field = r.field;
        field.resize(81, '\0');
        EXPECT_EQ(kry::stored_name(reinterpret_cast<const std::uint8_t*>(field.data()), 81), r.name)
            << r.field;
    }
}

}  // namespace
