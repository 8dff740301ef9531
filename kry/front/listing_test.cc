/*
 * Tests the listing's pure parts against fixed tables. It checks the packed time and date texts,
 * the page pauses and columns that show_listing sends to a recording listing_output, how a typed
 * line splits into directory and pattern with a fake directory check, and how names map to code
 * page 437 glyphs. Each row is checked in a loop, and failures print the row's input so a bad row
 * names itself.
 */
#include "kry/front/listing.h"

#include <gtest/gtest.h>

#include <set>

#include "console/cp437.h"

using namespace cp437::literals;
using platform::found_entry;

namespace {

// Packs the hour into bits 11 and up, the minute into bits 5 to 10 and the halved seconds into the
// low five bits, so an odd second is lost. For example, 14:05:58 gives 14<<11 | 5<<5 | 29 = 28672
// + 160 + 29 = 28861.
std::uint16_t packed_time(int hour, int minute, int second) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// Packs the years since 1980 into bits 9 and up, then the month and then the day. For example,
// 1994-03-09 gives 14<<9 | 3<<5 | 9 = 7273, and 2107 is year 127, the most that seven bits hold. A
// packed 0 is month 0, day 0 of 1980.
std::uint16_t packed_date(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

TEST(PackedTexts, TimesAndDatesAsTheListingShowsThem) {
    struct row {
        bool is_date;
        std::uint16_t packed;
        const char* text;
    };
    const row rows[] = {
        {false, packed_time(14, 5, 58), "02:05 PM"},  // seconds are not shown
        {false, packed_time(12, 30, 0), "00:30 PM"},  // noon is hour 0 of the afternoon
        {false, packed_time(0, 10, 0), "00:10 AM"},
        {false, packed_time(11, 59, 0), "11:59 AM"},
        {false, packed_time(23, 59, 0), "11:59 PM"},
        {false, 0, "00:00 AM"},
        {true, packed_date(1994, 3, 9), "03/09/94"},
        {true, packed_date(1999, 12, 31), "12/31/99"},
        {true, packed_date(2000, 1, 1), "01/01/00"},  // two digits from 2000 on too
        {true, packed_date(2026, 1, 15), "01/15/26"},
        {true, packed_date(2107, 12, 31), "12/31/07"},
        {true, 0, "00/00/80"},  // no date known
    };
    // Each row goes to the date or the time function by its is_date flag, and a failure reports
    // the raw packed number.
    for (const row& r : rows) {
        EXPECT_EQ(r.is_date ? kry::packed_date_text(r.packed) : kry::packed_time_text(r.packed),
                  r.text)
            << (r.is_date ? "date " : "time ") << r.packed;
    }
}

// Keeps what a listing printed and where it paused.
class recorded_output : public kry::listing_output {
  public:
    void print(std::string_view text) override { text_ += text; }
    // The pause is written as a line of its own so that shape() sees it between entry lines.
    void page_pause() override { text_ += "<pause>\n"; }
    const std::string& text() const { return text_; }

    // The listing in short: the number of entry lines between the other lines, P for a
    // pause, = for a rule, H for the heading and T for the totals.
    std::string shape() const {
        // Walks the text one newline-ended line at a time, as every listing line and pause marker
        // is. Consecutive entry lines are counted, and any other line first writes out that count.
        std::string shape;
        int entries = 0;
        auto end_run = [&] {
            if (entries > 0) shape += std::to_string(entries) + " ";
            entries = 0;
        };
        std::size_t at = 0;
        while (at < text_.size()) {
            const std::size_t end = text_.find('\n', at);
            const std::string_view line(text_.data() + at, end - at);
            at = end + 1;
            // Any line starting with F counts as an entry: numbered_files names all start with F,
            // and so does the FILE heading, which is why the heading shows up as a count of 1.
            if (line.starts_with("F")) {
                ++entries;
                continue;
            }
            end_run();
            if (line == "<pause>") shape += "P ";
            if (line.starts_with("FILE")) shape += "H ";
            // The rule's first glyph, turned into its code page 437 byte by the _cp literal, since
            // the listing prints code page 437.
            if (line.starts_with("═"_cp)) shape += "= ";
            // No space follows T, so a shape ends in T, and the empty line after the totals adds
            // nothing.
            if (line.starts_with("Total")) shape += "T";
        }
        return shape;
    }

  private:
    std::string text_;
};

const std::string heading =
    "FILE           SIZE        TIME       DATE       KIND        RDO HID SYS ARC\n";
// The rule is 77 double-line glyphs and a newline, drawn both above and below the entries.
const std::string rule = cp437::repeat(cp437::double_line, 77) + "\n";

// Every entry gets the archive attribute, no time or date, and size 10. The names are F1000 and
// up, so each starts with F and all have the same width.
std::vector<found_entry> numbered_files(int n) {
    std::vector<found_entry> entries;
    for (int i = 0; i < n; ++i) {
        std::string name = "F";
        name += std::to_string(1000 + i);
        entries.push_back({name, platform::attr_archive, 0, 0, 10});
    }
    return entries;
}

TEST(ShowListing, PausesAfterTwentyTwoLinesThenEveryTwentyOne) {
    struct row {
        int entries;
        const char* shape;
    };
    // For 44 entries, the first page holds 22 lines and pauses, the second holds 21 and pauses,
    // and the last entry follows before the closing rule and totals.
    const row rows[] = {
        {1, "= 1 = T"},
        {21, "= 21 = T"},
        {22, "= 22 P = T"},  // a full first page pauses even when nothing follows
        {23, "= 22 P 1 = T"},
        {43, "= 22 P 21 P = T"},
        {44, "= 22 P 21 P 1 = T"},
    };
    for (const row& r : rows) {
        recorded_output out;
        kry::show_listing(numbered_files(r.entries), out);
        // The heading starts with FILE, which the shape counts as an entry: leave it out.
        EXPECT_EQ(out.shape().substr(2), r.shape) << r.entries << " entries";
    }
}

TEST(ShowListing, OneEntryLineByLine) {
    recorded_output out;
    kry::show_listing({{"REPORT.TXT", platform::attr_archive | platform::attr_read_only,
                        packed_time(14, 5, 0), packed_date(1994, 3, 9), 1234}},
                      out);
    std::string want = heading + rule;
    // The size is right-aligned so that name and size fill 23 columns, here 10 + 9 + 4. The kind
    // is followed by R, H, S and A, or a dash for each attribute that is unset.
    want += "REPORT.TXT         1234    02:05 PM   03/09/94   File ▄▄▄▄    R   -   -   A\n"_cp;
    want += rule + "Total 1 files       1234 Bytes\n\n";
    EXPECT_EQ(out.text(), want);
}

// A name longer than its column pushes the later columns right rather than being cut. A size
// beyond the 32-bit range shows the total's 64-bit sum, 3000000000 + 7. The directory and label
// count as files, so the total is 4.
TEST(ShowListing, KindsLettersAndTotals) {
    const std::vector<found_entry> entries = {
        {".", platform::attr_directory | platform::attr_hidden, packed_time(9, 0, 0),
         packed_date(2001, 1, 15), 0},
        {"a-name-longer-than-twelve.txt", platform::attr_archive, 0, packed_date(1999, 12, 31),
         3000000000},
        {"été.txt", platform::attr_archive, packed_time(12, 30, 0), packed_date(2000, 1, 1), 7},
        {"label", platform::attr_label | platform::attr_system, 0, 0, 0},
    };
    recorded_output out;
    kry::show_listing(entries, out);
    std::string want = heading + rule;
    want += ".                     0    09:00 AM   01/15/01   DIRECTORY    -   H   -   -\n";
    want +=
        "a-name-longer-than-twelve.txt   3000000000    00:00 AM   12/31/99   File ▄▄▄▄    -   -   -   A\n"_cp;
    // The padding counts glyphs, not UTF-8 bytes: the seven glyphs of été.txt plus 15 spaces plus
    // 1 make 23 columns, like the other rows.
    want += "été.txt               7    00:30 PM   01/01/00   File ▄▄▄▄    -   -   -   A\n"_cp;
    want += "label                 0    00:00 AM   00/00/80   Label▓▓▓▓    -   -   S   -\n"_cp;
    want += rule + "Total 4 files   3000000007 Bytes\n\n";
    EXPECT_EQ(out.text(), want);
}

TEST(ShowListing, AttributeLettersStandUnderTheMiddleOfTheirHeadings) {
    recorded_output out;
    // 0x3F sets all six low attribute bits, so all four letters appear on the line.
    kry::show_listing({{"X", 0x3F, 0, 0, 0}}, out);
    const std::string& text = out.text();
    const std::string heading = text.substr(0, text.find('\n'));
    const std::size_t line_start = text.find("X ");
    for (const char* head : {"RDO", "HID", "SYS", "ARC"}) {
        // Each heading is three letters, so its middle is one column after its start, and the
        // entry's letter must stand in that column of the entry line.
        const std::size_t middle = heading.find(head) + 1;
        EXPECT_NE(text[line_start + middle], ' ') << head;
    }
}

bool fake_directory(const std::string& path) {
    static const std::set<std::string> dirs = {"docs", "/", "docs/sub", ".."};
    return dirs.contains(path);
}

TEST(ParseListingSpec, DirectoryAndPatternFromWhatWasTyped) {
    struct row {
        const char* typed;
        const char* directory;
        const char* pattern;
    };
    // Backslashes come back as slashes in the directory. "docs*" holds a wildcard and so is a
    // pattern in the current directory, not the directory docs.
    const row rows[] = {
        {"*.*", ".", "*.*"},
        {"REPORT.TXT", ".", "REPORT.TXT"},
        {"docs", "docs", "*"},  // a bare directory: everything in it
        {"docs\\sub", "docs/sub", "*"},
        {"..", "..", "*"},
        {"docs/", "docs", "*"},
        {"docs\\*.TXT", "docs", "*.TXT"},
        {"docs/sub/a?.c", "docs/sub", "a?.c"},
        {"/*.*", "/", "*.*"},
        {"\\", "/", "*"},
        {"C:\\WRDPFT\\*.*", "C:/WRDPFT", "*.*"},  // no drives here: C: is a folder name
        {"nodir/*", "nodir", "*"},
        {"docs*", ".", "docs*"},
    };
    for (const row& r : rows) {
        const auto spec = kry::parse_listing_spec(r.typed, fake_directory);
        ASSERT_TRUE(spec) << r.typed;
        EXPECT_EQ(spec->directory, r.directory) << r.typed;
        EXPECT_EQ(spec->pattern, r.pattern) << r.typed;
    }
    EXPECT_FALSE(kry::parse_listing_spec("", fake_directory));
    // The length 7 is given explicitly so that the zero byte stays inside the text, and a line
    // holding one is refused.
    EXPECT_FALSE(kry::parse_listing_spec(std::string_view("docs\0/x", 7), fake_directory));
}

// The umlauts and ß map to their code page 437 bytes. A valid character without a glyph gives one
// ? per character, while bad or cut-short bytes give one ? per byte, so the three-byte surrogate
// shows as three.
TEST(DisplayName, UtfEightAsGlyphsAndTheRestAsQuestionMarks) {
    struct row {
        std::string name;
        std::string shown;
    };
    const row rows[] = {
        {"REPORT.TXT", "REPORT.TXT"},
        {"ÄÖÜ-ß.txt", "\x8E\x99\x9A-\xE1.txt"},
        {"日本.txt", "??.txt"},     // no glyph for them
        {"caf\xE9", "caf?"},        // a byte that is no UTF-8
        {"a\nb\tc\x07", "a?b?c?"},  // control characters would move the cursor
        {"\xC3", "?"},              // a character cut short
        {"\xED\xA0\x80", "???"},    // a surrogate is no character
    };
    for (const row& r : rows) EXPECT_EQ(kry::display_name(r.name), r.shown) << r.name;
}

}  // namespace
