#include "kry/front/listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "console/console.h"
#include "console/cp437.h"
#include "kry/front/tone.h"
#include "platform/utf8.h"

using namespace cp437::literals;

namespace kry {
namespace {

// The longest wildcard spec taken, as long as a directory may be. A longer one is
// refused rather than cut: cut, it could name another directory.
constexpr std::size_t spec_max = 260;

// Entry lines between two pauses. The first entry is printed before the counting
// starts, so the first page holds one line more: 22.
constexpr int page_lines = 21;

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string printed(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

std::string rule_line() {
    return cp437::repeat(cp437::double_line, 77) + "\n";
}

// The code page 437 byte that shows the character, or 0 when it has none. Control
// characters count as none: on the screen they would move the cursor or ring.
unsigned char glyph_of(char32_t code) {
    if (code >= 0x20 && code < 0x7F) return static_cast<unsigned char>(code);
    if (code < 0xA0) return 0;
    const auto upper = cp437::to_unicode.begin() + 0x80;
    const auto at = std::find(upper, cp437::to_unicode.end(), code);
    return at == cp437::to_unicode.end()
               ? 0
               : static_cast<unsigned char>(at - cp437::to_unicode.begin());
}

class console_output : public listing_output {
  public:
    void print(std::string_view text) override { console::write(text); }
    void page_pause() override {
        tone(850, 30);
        tone(900, 13);
        console::wait_key();
    }
};

}  // namespace

std::string packed_time_text(std::uint16_t time) {
    const int hours = time >> 11;
    const int minutes = (time >> 5) & 0x3F;
    // Hours mod 12 with P from 12 on, so the hour after noon shows as 00 PM, as it
    // always has in these listings; the seconds are not shown.
    return printed("%02d:%02d %cM", hours % 12, minutes, hours > 11 ? 'P' : 'A');
}

std::string packed_date_text(std::uint16_t date) {
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    // The year's last two digits, 2026 as 26: printed as years since 1900, the years
    // from 2000 on took three digits (01/15/126), a wrong date that broke the column.
    const int year = ((date >> 9) + 80) % 100;
    return printed("%02d/%02d/%02d", month, day, year);
}

std::string display_name(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const platform::utf8_char c = platform::utf8_at(name, i);
        const unsigned char glyph = c.length == 0 ? 0 : glyph_of(c.code);
        shown += glyph == 0 ? '?' : static_cast<char>(glyph);
        i += c.length == 0 ? 1 : c.length;
    }
    return shown;
}

std::uint64_t dir_entry(const platform::found_entry& entry, listing_output& out) {
    const char* kind = (entry.attribute & platform::attr_directory) ? "DIRECTORY"
                       : (entry.attribute & platform::attr_label)   ? "Label▓▓▓▓"_cp
                                                                    : "File ▄▄▄▄"_cp;
    auto letter = [&](std::uint8_t bit, char c) { return (entry.attribute & bit) ? c : '-'; };
    out.print(printed("%-12s   %8llu    %8s   %8s   %-9s    %c   %c   %c   %c\n",
                      display_name(entry.name).c_str(), static_cast<unsigned long long>(entry.size),
                      packed_time_text(entry.time).c_str(), packed_date_text(entry.date).c_str(),
                      kind, letter(platform::attr_read_only, 'R'),
                      letter(platform::attr_hidden, 'H'), letter(platform::attr_system, 'S'),
                      letter(platform::attr_archive, 'A')));
    return entry.size;
}

void show_listing(const std::vector<platform::found_entry>& entries, listing_output& out) {
    out.print(printed("%-12s   %-8s    %-8s   %-8s   %-9s   %s %s %s %s\n", "FILE", "SIZE", "TIME",
                      "DATE", "KIND", "RDO", "HID", "SYS", "ARC"));
    out.print(rule_line());
    // Counted wider than the 16 and 32 bits of old: a folder of 100,000 entries, or a
    // few files past 2 GB, would otherwise show negative totals.
    std::uint64_t bytes = dir_entry(entries.front(), out);
    unsigned long count = 1;
    int page = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        bytes += dir_entry(entries[i], out);
        ++count;
        if (++page >= page_lines) {
            out.page_pause();
            page = 0;
        }
    }
    out.print(rule_line());
    out.print(printed("Total %lu files   %8llu Bytes\n\n", count,
                      static_cast<unsigned long long>(bytes)));
}

std::optional<listing_spec> parse_listing_spec(std::string_view typed,
                                               bool (*is_directory)(const std::string&)) {
    // A zero byte would end the path early and name another directory.
    if (typed.empty() || typed.find('\0') != std::string_view::npos) return std::nullopt;
    std::string text(typed);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.find_first_of("*?") == std::string::npos && is_directory(text))
        return listing_spec{text, "*"};
#ifdef _WIN32
    // A drive letter: "C:*.TXT" looks in drive C's current directory, "C:\*.*" in its root.
    const std::size_t drive = text.size() >= 2 && text[1] == ':' ? 2 : 0;
#else
    const std::size_t drive = 0;  // no drives here: C: is a folder name
#endif
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash < drive) {
        std::string pattern = text.substr(drive);
        return listing_spec{drive == 0 ? "." : text.substr(0, drive),
                            pattern.empty() ? "*" : pattern};
    }
    std::string pattern = text.substr(slash + 1);
    // The separator of a root stays with it.
    return listing_spec{text.substr(0, slash == drive ? slash + 1 : slash),
                        pattern.empty() ? "*" : pattern};
}

void dir_listing() {
    console::clear_home();
    console::print(
        "Enter a DOS Drive and wildcard spec. (examples: C:\\*.*  or  C:\\WRDPFT\\*.*)\n  -> ");
    const console::line typed = console::read_line(spec_max);
    if (typed.too_long) {
        console::print("■ Wildcard spec. longer than %u characters: nothing is listed.\n"_cp,
                       static_cast<unsigned>(spec_max));
        return;
    }
    // A spec that names nothing, or a directory that cannot be read, lists nothing.
    const std::optional<listing_spec> spec = parse_listing_spec(typed.text, platform::is_directory);
    if (!spec) return;
    const auto entries = platform::find_entries(spec->directory, spec->pattern);
    if (!entries || entries->empty()) return;
    console_output out;
    show_listing(*entries, out);
}

}  // namespace kry
