// The directory listing of the interactive run: the user types a directory and a
// wildcard, and every matching entry is listed a screenful at a time, with totals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_search.h"

namespace kry {

// Asks for a directory and wildcard, lists the matching entries on the screen with
// page pauses, and returns; nothing is listed when nothing matches.
void dir_listing();

// Where the lines of a listing go, and how a full page waits for the user.
class listing_output {
  public:
    virtual ~listing_output() = default;
    // Code page 437 text.
    virtual void print(std::string_view text) = 0;
    // Tells the user the page is full and waits for a key.
    virtual void page_pause() = 0;
};

// Prints one entry's line and returns its size.
std::uint64_t dir_entry(const platform::found_entry& entry, listing_output& out);

// The heading, one line per entry with a pause after each page, the rule and the
// totals. Entries must not be empty.
void show_listing(const std::vector<platform::found_entry>& entries, listing_output& out);

// "02:05 PM" from a packed time: hours mod 12, P from 12 on, so 12:30 is "00:30 PM".
std::string packed_time_text(std::uint16_t time);
// "03/09/94" from a packed date: month, day, years since 1900 (three digits from 2000).
std::string packed_date_text(std::uint16_t date);

// Where to look and what for, from the typed line.
struct listing_spec {
    std::string directory;
    std::string pattern;
};
// Reads the typed line: / and \ both separate directories, the part after the last one
// is the pattern, and a directory named without a wildcard (or ending in a separator)
// means everything in it. Nothing for an empty line. is_directory tells directories.
std::optional<listing_spec> parse_listing_spec(std::string_view typed,
                                               bool (*is_directory)(const std::string&));

// A name as the screen shows it: each UTF-8 character as its code page 437 glyph, or ?
// when there is none; control characters and bytes that are no UTF-8 as ? too.
std::string display_name(std::string_view name);

}  // namespace kry
